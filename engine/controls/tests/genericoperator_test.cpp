// Plug-in controls: loading a plug-in type's library and factory by bare name from the plug-in
// directory, one object per control with its own stored parameters, what an application hands over
// and takes back, and every way a control fails to build.
#include "genericoperator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testing/capturedmessages.h"
#include "controlfixture.h"

using qorv::testing::Messages;

namespace {

using namespace controls_test;
using qorv::testing::insertControl;

// Stores plug-in controls as database rows, builds them through the factory or directly as
// GenericOperator, and checks what they write and how they fail. A control's row leads to a type
// id, the type id to a library and factory name, and the control's own parameter rows make two
// controls of one type behave differently. SetUp adds the shared rows on top of the base
// fixture's; a test adds further ids before it builds the controls that use them. The last test
// counts live plug-in objects to show that they go away with their controls.
class GenericOperatorTest : public ControlDbTest {
  protected:
    void SetUp() override {
        ControlDbTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before session() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The plug-in rows hold bare library names, so the directory must be set before the first
        // control is built. The 1 overwrites a value already in the environment.
        setenv("QORV_PLUGIN_PATH", ZR_TEST_PLUGIN_DIR, 1);
        ZRSesDBBase& s = session();
        // Braced initialisers run in the order written, so the rows go in from top to bottom and
        // are checked together below. Type 10001 gets two component rows, 1000 and 29, and the
        // lookup must pick the plug-in one. Type 10003 gets neither a component nor a plug-in row,
        // which control 204 relies on.
        const int rows[] = {
            insertControl(s, 201, "PLUG1", 10001),
            insertControl(s, 202, "PLUG2", 10001),
            insertControl(s, 203, "PLUGX", 10002),
            insertControl(s, 204, "PLUGN", 10003),
            InsertComponent(s, 10001, "SuffixPlugin", 1000),
            InsertComponent(s, 10002, "MissingFactory", 1000),
            InsertComponent(s, 10001, "MAP_SAME_ID", 29),
            InsertPlugin(s, 10001, "zrtestplugin", "CreateTestPlugin"),
            InsertPlugin(s, 10002, "zrtestplugin", "CreateMissing"),
            InsertParameter(s, 10001, 201, 0, "PLUG1", 0, " "),
            InsertParameter(s, 10001, 201, 1, "suffix", 2, "!!"),
            InsertParameter(s, 10001, 202, 0, "PLUG2", 0, " "),
            InsertParameter(s, 10001, 202, 1, "suffix", 1, "?"),
        };
        for (int r : rows) ASSERT_EQ(r, 1) << qorv::testing::lastError(s);
    }
};
QORV_DB_TEST_BACKENDS(GenericOperatorTest);

// Controls 201 and 202 share type 10001 and differ in their suffix row. The first is applied after
// the second was built, so "ABC!!" also shows that building another control of the type did not
// overwrite its parameters.
TEST_P(GenericOperatorTest, EachControlHasItsOwnObjectAndParameters) {
    StandInField field;
    Operator* first = Operator::Create(201, repo.get());
    Operator* second = Operator::Create(202, repo.get());
    ASSERT_NE(first, nullptr) << "a map sharing the plug-in type's id must not hide the type";
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->GetClassName(), "GenericOperator");
    EXPECT_STREQ(first->GetName(), "SuffixPlugin");
    EXPECT_TRUE(first->RunsExternalCode());
    EXPECT_EQ(ApplyTo(*first, "ABC", field).value, "ABC!!");
    EXPECT_EQ(ApplyTo(*second, "ABC", field).value, "ABC?");
    // An empty value still reaches the plug-in, which leaves the suffix alone as the result.
    EXPECT_EQ(ApplyTo(*first, "", field).value, "!!");

    auto chain = Chain({201});
    const Applied applied = ApplyTo(*chain, "X", field);
    EXPECT_EQ(applied.result, 0);
    EXPECT_EQ(applied.value, "X!!");
    EXPECT_EQ(applied.valueCreated, 0);
}

// The three controls use the same factory and get their behaviour from one parameter row, inserted
// before the control is built. Result and value are checked together because an empty value with
// result 0 is a success, not a failure.
TEST_P(GenericOperatorTest, ExecutionResultsAndTheOutBuffer) {
    ZRSesDBBase& s = session();
    ASSERT_EQ(1, insertControl(s, 205, "PLUG_FAIL", 10001));
    ASSERT_EQ(1, InsertParameter(s, 10001, 205, 1, "mode", 4, "fail"));
    ASSERT_EQ(1, insertControl(s, 206, "PLUG_SILENT", 10001));
    ASSERT_EQ(1, InsertParameter(s, 10001, 206, 1, "mode", 6, "silent"));
    ASSERT_EQ(1, insertControl(s, 207, "PLUG_LONGLEN", 10001));
    ASSERT_EQ(1, InsertParameter(s, 10001, 207, 1, "suffix", 100000, "!!"));
    StandInField field;
    struct Case {
        int id;
        int result;
        const char* value;
    } cases[] = {
        {205, 1, "ABC"},    // execution failed: value unchanged
        {206, 0, ""},       // nothing stored in the out buffer: an empty value
        {207, 0, "ABC!!"},  // a stored length beyond the stored text reads only the text
    };
    for (const Case& c : cases) {
        Operator* control = Operator::Create(c.id, repo.get());
        ASSERT_NE(control, nullptr) << c.id;
        const Applied applied = ApplyTo(*control, "ABC", field);
        EXPECT_EQ(applied.result, c.result) << c.id;
        EXPECT_EQ(applied.value, c.value) << c.id;
    }
}

// Two load results are told apart: 100 when no plug-in type is found for the id, 300 when the type
// is found but its library or factory cannot be had. Control 210 shows that a plug-in row is not
// enough: its component is of type 29, not 1000.
TEST_P(GenericOperatorTest, ControlsThatCannotBeBuilt) {
    ZRSesDBBase& s = session();
    ASSERT_EQ(1, insertControl(s, 208, "PLUG_SLASH", 10004));
    ASSERT_EQ(1, InsertComponent(s, 10004, "Slash", 1000));
    // A library name with a slash, absolute here and relative below, ends at AddName(). The bare
    // name of control 203 gets further, to the search for its factory.
    ASSERT_EQ(1, InsertPlugin(s, 10004, "/tmp/zrtestplugin", "CreateTestPlugin"));
    ASSERT_EQ(1, insertControl(s, 209, "PLUG_DOTS", 10005));
    ASSERT_EQ(1, InsertComponent(s, 10005, "Dots", 1000));
    ASSERT_EQ(1, InsertPlugin(s, 10005, "../testplugins/zrtestplugin", "CreateTestPlugin"));
    ASSERT_EQ(1, insertControl(s, 210, "PLUG_MAPONLY", 10006));
    ASSERT_EQ(1, InsertComponent(s, 10006, "MAP_ONLY", 29));
    ASSERT_EQ(1, InsertPlugin(s, 10006, "zrtestplugin", "CreateTestPlugin"));

    struct Case {
        int id;
        int loadResult;
        const char* output;
    } cases[] = {
        {204, 100, ""},
        {210, 100, ""},  // the id is a component, but not a plug-in type
        {203, 300, "Factory Function CreateMissing not found.\n"},
        {208, 300, "AddName() returned null SharedLibrary* \n"},
        {209, 300, "AddName() returned null SharedLibrary* \n"},
    };
    for (const Case& c : cases) {
        int type = 0;
        // The constructor takes the type id as an argument, so it is fetched here from the stored
        // control.
        ASSERT_TRUE(repo->GetControlType(c.id, type));
        Messages messages;
        // The capture spans the constructor alone, so its output can be compared exactly. It must
        // be collected before the next capture starts.
        testing::internal::CaptureStdout();
        GenericOperator direct(type, c.id, repo.get());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.id;
        EXPECT_EQ(direct.IsValid(), 0) << c.id;
        EXPECT_EQ(direct.LoadResult(), c.loadResult) << c.id;
        const QORV::UTIK::UserMessage* message = messages.First(1077);
        ASSERT_NE(message, nullptr) << c.id;
        EXPECT_EQ(message->GetParameter(0).GetString(), "GenericOperator");
        EXPECT_EQ(message->GetParameter(1).GetInt32(), c.id);

        // The factory builds the control a second time and must turn the failed load into null.
        // What it prints was compared above and is dropped here.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Operator::Create(c.id, repo.get()), nullptr) << c.id;
        testing::internal::GetCapturedStdout();
    }
    Messages messages;
    // Without a repository the type cannot be looked up, so the result is 100, although 10001 and
    // 201 are both stored.
    EXPECT_EQ(GenericOperator(10001, 201, nullptr).LoadResult(), 100);
}

// A control that is dropped (by a cache that lets it go, or after a lost insert race) takes its
// plug-in object with it: the live objects stay flat however often controls are built and dropped.
TEST_P(GenericOperatorTest, PluginObjectsGoWithTheirControls) {
    using Count = int (*)();
    // FindFactory returns its result under the factory's function type. This symbol is a counter
    // without arguments, so it has to be cast to its own type before the call.
    auto live = reinterpret_cast<Count>(reinterpret_cast<void*>(
        PluginInstanceLoader::Instance().FindFactory("zrtestplugin", "TestPluginLiveObjects")));
    ASSERT_NE(live, nullptr);
    // The count is compared with a starting value and not with 0, since objects of controls built
    // earlier may still be alive.
    const int before = live();
    StandInField field;
    // The controls are built directly because the factory caches what it builds and would keep
    // them. Each turn must show before + 1: the previous turn's object went with its unique_ptr,
    // and this turn added one.
    for (int i = 0; i < 1000; ++i) {
        auto control = std::make_unique<GenericOperator>(10001, 201, repo.get());
        ASSERT_EQ(control->LoadResult(), PluginInstanceLoader::LOADED) << i;
        ASSERT_EQ(live(), before + 1) << i;
        if (i % 100 == 0) {
            EXPECT_EQ(ApplyTo(*control, "A", field).value, "A!!") << i;
        }
    }
    EXPECT_EQ(live(), before);
}

}  // namespace
