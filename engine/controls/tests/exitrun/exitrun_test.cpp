// User exits end to end with a user-exit library that knows exits, and a collection of an
// expression, an exit and a plug-in control applied from many threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/capturedmessages.h"
#include "controlfixture.h"
#include "outputsupport.h"
#include "utik21/processinit.h"
#include "xrengine/msghandles.h"
#include "xrengine/zrexitlookup.h"
#include "zrexitmap.h"
#include "zrfieldcontainer.h"

using qorv::testing::Messages;

namespace {

using namespace controls_test;
using qorv::testing::insertControl;
using qorv::testing::Row;

// Adds to F-C three exits (301 to 303), an expression (401), a plug-in control (201) and
// collection 701, which runs 401, then 301, then 201. The order shows in the result: the exit's
// length prefix counts the expression's text but not the plug-in's suffix.
class ExitRunTest : public ControlDbTest {
  protected:
    void SetUp() override {
        ControlDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The final 1 replaces any path already in the environment, so the test's own plug-in
        // directory is used. It is set before any test creates control 201.
        setenv("QORV_PLUGIN_PATH", ZR_TEST_PLUGIN_DIR, 1);
        ZRSesDBBase& s = session();
        // 8 + 52 = 60 characters, longer than the 35 that the first test expects to reach the
        // exit.
        const std::string longName = "EchoName" + std::string(52, 'x');
        // The expression of control 401 is stored in two pieces, "Amount*" and "2", joined in
        // SEQ_NUM order to Amount*2. With a precision of 2, an amount of 1 gives "2.00".
        const int rows[] = {
            insertControl(s, 301, "EXIT1", 7),
            Row("ZRF_EXIT").set("CNTL_ID", 301).set("EXIT_ROUTINE", "ZRext_lengthPrefix_BE4").insert(s),
            insertControl(s, 302, "EXIT_LONG", 7),
            Row("ZRF_EXIT").set("CNTL_ID", 302).set("EXIT_ROUTINE", longName).insert(s),
            insertControl(s, 303, "EXIT_STATUS", 7),
            Row("ZRF_EXIT").set("CNTL_ID", 303).set("EXIT_ROUTINE", "FiveThenStatusThree").insert(s),
            insertControl(s, 401, "MATH1", 8),
            Row("ZRF_MATH_EXP").set("CNTL_ID", 401).set("DEC_PRECISION", 2).set("ROUNDING_MODE", 0).insert(s),
            Row("ZRF_MATH_EXP_SEQ").set("CNTL_ID", 401).set("SEQ_NUM", 1).set("MATH_EXP", "Amount*").insert(s),
            Row("ZRF_MATH_EXP_SEQ").set("CNTL_ID", 401).set("SEQ_NUM", 2).set("MATH_EXP", "2").insert(s),
            insertControl(s, 201, "PLUG1", 10001),
            InsertComponent(s, 10001, "SuffixPlugin", 1000),
            InsertPlugin(s, 10001, "zrtestplugin", "CreateTestPlugin"),
            InsertParameter(s, 10001, 201, 1, "suffix", 2, "!!"),
            insertControl(s, 701, "MIXED", 11),
            InsertItem(s, 701, 401, 1),
            InsertItem(s, 701, 301, 2),
            InsertItem(s, 701, 201, 3),
        };
        for (int r : rows) ASSERT_EQ(r, 1) << qorv::testing::lastError(s);
    }

    struct Result {
        int result;
        std::string value;
    };
    // The block is new for each call but the exit map belongs to the caller, so a test decides
    // whether a remembered exit carries over to the next application.
    Result Apply(Operator& control, const std::string& value, ZRExitMap& map, StandInField& field,
                 ZRFieldContainer* fields = nullptr) {
        ZRFDataType* noType = nullptr;
        ZRFOutputControlDataOutArg out(reinterpret_cast<const ZRFByte*>(value.data()),
                                       static_cast<unsigned>(value.size()), repo.get(), &map, fields, &field, 0,
                                       &noType, 1, 0, 0, nullptr);
        const int result = control.Apply(&out);
        // The explicit length is needed because a length-prefixed value starts with zero bytes and
        // would otherwise read as empty.
        return {result, std::string(reinterpret_cast<const char*>(out.GetValue()), out.GetLength())};
    }
};
QORV_DB_TEST_BACKENDS(ExitRunTest);

TEST_P(ExitRunTest, ExitsFoundByNameReplaceTheValue) {
    // Both start as null, so a lookup that finds nothing and leaves them untouched still fails the
    // assertion below.
    ExitRoutine routine = nullptr;
    ExitStatusFunction status = nullptr;
    ZRGetUserExitFuncPtrs("ZRext_lengthPrefix_BE4", &routine, &status);
    ASSERT_NE(routine, nullptr) << "the test user-exit library must be loaded in place of the delivered one";

    StandInField field;
    ZRExitMap map;
    Operator* prefix = Operator::Create(301, repo.get());
    ASSERT_NE(prefix, nullptr);
    const Result prefixed = Apply(*prefix, "HELLO", map, field);
    EXPECT_EQ(prefixed.result, 0);
    // HELLO has 5 bytes, so the four-byte big-endian count 00 00 00 05 comes first and the result
    // is 9 bytes long.
    EXPECT_EQ(Hex(prefixed.value), "00 00 00 05 48 45 4C 4C 4F");
    EXPECT_EQ(map.Count(), 1) << "the exit is remembered";
    // An empty value still goes through the exit and comes back as a count of 0, which is four
    // zero bytes. The string is built with a count because a literal would end at its first zero.
    EXPECT_EQ(Apply(*prefix, "", map, field).value, std::string(4, '\0'));
    EXPECT_EQ(map.Count(), 1);

    Operator* longName = Operator::Create(302, repo.get());
    ASSERT_NE(longName, nullptr);
    // 8 characters of "EchoName" and 27 of the 52 x's make 35; the input "x" is replaced
    // altogether.
    EXPECT_EQ(Apply(*longName, "x", map, field).value, "EchoName" + std::string(27, 'x')) << "35 characters reach the exit";

    // Capturing starts here, so only messages reported from the third control onwards can be found
    // by First.
    Messages messages;
    Operator* withStatus = Operator::Create(303, repo.get());
    ASSERT_NE(withStatus, nullptr);
    const Result failed = Apply(*withStatus, "old", map, field);
    EXPECT_EQ(failed.result, 1);
    EXPECT_EQ(failed.value, "5") << "the value is replaced before the status is asked";
    const QORV::UTIK::UserMessage* message = messages.First(1024);
    ASSERT_NE(message, nullptr);
    // Parameter 0 of message 1024 is the routine's name and parameter 1 the status it gave, here
    // 3.
    EXPECT_EQ(message->GetParameter(0).GetString(), "FiveThenStatusThree");
    EXPECT_EQ(message->GetParameter(1).GetInt32(), 3);
}

// Eight threads share the same two operators, while each has its own field, exit map, field
// container and argument blocks. A mismatch therefore points to state shared through the operators
// or the external code.
TEST_P(ExitRunTest, MixedCollectionOnManyThreads) {
    Operator* mixed = Operator::Create(701, repo.get());
    ASSERT_NE(mixed, nullptr);
    // The collection is marked because of its children 301 and 201. This and the opposite check on
    // 401 are what the lock count at the end rests on.
    ASSERT_TRUE(mixed->RunsExternalCode());
    Operator* builtIn = Operator::Create(401, repo.get());
    ASSERT_NE(builtIn, nullptr);
    ASSERT_FALSE(builtIn->RunsExternalCode());

    // The flag is global to the process, so it is saved here and put back at the end. Only
    // non-fatal checks stand in between, as a fatal one would return and leave it changed for
    // later tests.
    const bool wasInMain = QORV::UTIK::g_enteredMain;
    for (bool enteredMain : {false, true}) {
        // Set while no worker is running: the threads of the previous pass have been joined and
        // those of this pass have not started.
        QORV::UTIK::g_enteredMain = enteredMain;
        constexpr int kThreads = 8;
        constexpr int kRounds = 1000;
        // The counter runs from the start of the process, so only the difference over this pass
        // means anything.
        const long before = CompositeLockEntriesForTesting();
        // One element per thread, each written by its own thread alone and read after the join, so
        // no lock is needed.
        std::vector<int> failures(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is copied because the loop goes on changing it; the rest is taken by reference and
            // outlives the threads, which are joined within the same pass.
            threads.emplace_back([&, t] {
                StandInField field;
                field.inputName = "Amount";
                ZRExitMap map;
                ZRFieldContainer fields;
                // Each thread works on its own number, so a value leaking in from another thread
                // shows as a mismatch.
                const std::string amount = std::to_string(t + 1);
                const std::string text = std::to_string(2 * (t + 1)) + ".00";
                // Thread 0 turns "1" into "2.00", 4 characters, and expects 00 00 00 04, "2.00",
                // "!!". Thread 4 turns "5" into "10.00" and expects a count of 5. One byte is
                // enough for the count as no text here is longer than 5.
                const std::string expected = std::string(3, '\0') + static_cast<char>(text.size()) + text + "!!";
                for (int i = 0; i < kRounds; ++i) {
                    const Result r = Apply(*mixed, amount, map, field, &fields);
                    const Result plain = Apply(*builtIn, amount, map, field, &fields);
                    // Counted instead of checked on the spot, so a broken run gives one failure
                    // per thread and not up to a thousand.
                    if (r.result != 0 || r.value != expected || plain.value != text) ++failures[t];
                }
            });
        }
        for (auto& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
        // 8 threads of 1000 rounds make 8000 entries. A second entry for the exit or plug-in
        // inside the collection, or one for control 401, would break the equality.
        EXPECT_EQ(CompositeLockEntriesForTesting() - before, kThreads * kRounds)
            << "one entry per application of the mixed collection, none for the built-in control";
    }
    QORV::UTIK::g_enteredMain = wasInMain;
}

// An output field whose chain holds an exit: the exit's view of the fields comes from the output field,
// and an expression of the same field reads its mapped input field.
class OutFieldExitTest : public output_test::OutputTest {
  protected:
    // The last argument of setenv is 0, so a root already set in the environment is kept.
    void SetUp() override {
        // This program's tests run without the catalogue root in their environment.
        setenv("QORV_ROOT", QORV_SOURCE_ROOT, 0);
        OutputTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ZRSesDBBase& s = session();
        const int rows[] = {
            insertControl(s, 304, "EXIT_FIELDS", 7),
            Row("ZRF_EXIT").set("CNTL_ID", 304).set("EXIT_ROUTINE", "EchoFields").insert(s),
            insertControl(s, 402, "MATH_MAPPED", 8),
            Row("ZRF_MATH_EXP").set("CNTL_ID", 402).set("DEC_PRECISION", 0).set("ROUNDING_MODE", 0).insert(s),
            Row("ZRF_MATH_EXP_SEQ").set("CNTL_ID", 402).set("SEQ_NUM", 1).set("MATH_EXP", "$MAPPED_INFIELD*100").insert(s),
        };
        for (int r : rows) ASSERT_EQ(r, 1) << qorv::testing::lastError(s);
    }

    // The data part the output field OUT builds from input over the chain of control id.
    std::string Built(int controlId, InField* input) {
        // The record and the control are declared before the field, so the field built over them
        // is destroyed first.
        OutputFieldControlMetadata r = output_test::Record(1);
        r.controlId = controlId;
        OutputFieldControl control;
        // This text matches none of the expected results, so a control that does not load shows up
        // in the caller's comparison.
        if (!control.Init(&r, mi->GetRepository())) return "<no control>";
        auto field = Field(&control, input);
        return Written(*field);
    }
};
QORV_DB_TEST_BACKENDS(OutFieldExitTest);

TEST_P(OutFieldExitTest, ExitsAndExpressionsSeeTheFieldsOfTheOutputField) {
    InField* input = ParseT("NAME17");
    ASSERT_NE(input, nullptr) << formatter->GetErrorMessage();
    // The exit's answer joins the input field's name, its value 7 and the output field's name.
    EXPECT_EQ(Built(304, input), "T_F|7|OUT") << "the exit reads the mapped input field and the output field";
    // 7 * 100 = 700, without decimals because control 402 has a precision of 0.
    EXPECT_EQ(Built(402, input), "700") << "$MAPPED_INFIELD is the mapped input field's value";
    EXPECT_EQ(Built(304, nullptr), "-|-|OUT") << "a field without an input field";
}

// An exit that throws fails its field like an exit that returns an error: message 1023 names the
// routine, Reformat answers 0 and nothing reaches the caller.
TEST_P(OutFieldExitTest, AnExitThatThrowsFailsItsField) {
    ZRSesDBBase& s = session();
    ASSERT_TRUE(qorv::testing::insertF3(s)) << qorv::testing::lastError(s);
    struct Case {
        int32_t control;
        const char* routine;
        const char* text;
    } cases[] = {{305, "ThrowsRuntimeError", "the exit's own failure"}, {306, "ThrowsInt", ""}};
    // Raised by one per case, so the two cases store formats 60 and 61 and their rows do not
    // collide.
    int32_t format = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        const std::string name = std::string("OX_") + c.routine;
        qorv::testing::OutputMasterRow master;
        // Gives each case its own output master: 405 for control 305 and 406 for control 306.
        master.id = c.control + 100;
        master.control = c.control;
        const int rows[] = {
            insertControl(s, c.control, c.routine, 7),
            Row("ZRF_EXIT").set("CNTL_ID", c.control).set("EXIT_ROUTINE", c.routine).insert(s),
            master.insert(s),
            qorv::testing::insertFormat(s, format, name, false),
            qorv::testing::insertOutputFormatField(s, format, 1, 1, master.id, 1, 0, 1),
        };
        for (int r : rows) ASSERT_EQ(r, 1) << qorv::testing::lastError(s);
        ++format;

        // Both cases use the same formatter, so it is cleaned up before the next message and
        // output format are added.
        formatter->Cleanup();
        std::string input = "ABCxy,z";
        formatter->AddInputMessage(output_test::Text("F3"), input.data(), static_cast<int>(input.size()), 1);
        ASSERT_GE(formatter->AddOutputFormat(output_test::Text(name.c_str()), output_test::Text("NONE"), 0), 0);
        // Made anew for each case, so a 1023 reported by the first cannot satisfy the search in
        // the second.
        Messages messages;
        // Starts at -1 so that, if Reformat did throw, the check for 0 below would fail as well
        // and not pass on a start value.
        int result = -1;
        EXPECT_NO_THROW(result = formatter->Reformat(11));
        EXPECT_EQ(result, 0);
        EXPECT_NE(formatter->GetErrorCode(), 0);
        const QORV::UTIK::UserMessage* failed = messages.First(1023);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->GetParameter(0).GetString(), c.routine);
        EXPECT_NE(failed->GetParameter(2).GetString().find(c.text), std::string::npos);
        OutMsgGroup* group = formatter->GetOutMsgGroup(output_test::Text(name.c_str()));
        ASSERT_NE(group, nullptr);
        // The group of the output format exists but holds no message: the failed field leaves no
        // partly built output behind.
        EXPECT_EQ(group->group->GetMessageCount(), 0);
    }
}

}  // namespace
