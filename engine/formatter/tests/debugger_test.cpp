// The debugger's per-thread objects and the exit map.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "pvx26tools/zrerror.h"
#include "zrdebugger.h"
#include "zrexitmap.h"

namespace {

// Counts the calls of every step method and returns a preset answer. The comma operator raises the
// count first, so a step answered with 0 is counted as well.
class CountingStepDebugger : public ZRStepDebugger {
  public:
    int StepFormat(ZRDebugObj*) override { return ++steps, answer; }
    int StepComponent(ZRDebugObj*) override { return ++steps, answer; }
    int StepField(ZRDebugObj*) override { return ++steps, answer; }
    int StepCollection(ZRDebugObj*) override { return ++steps, answer; }
    int StepCustomDateTime(ZRDebugObj*) override { return ++steps, answer; }
    int steps = 0;
    int answer = 1;
};

}  // namespace

TEST(ZRDebugger, StartKeepsFirstObjectAndStopsPerThread) {
    ZRDebugger* d = ZRDebugger::Instance();
    ASSERT_EQ(d, ZRDebugger::Instance());
    d->Stop();  // nothing started: nothing happens
    // Category NONE succeeds but creates no object, so the parse object is still null afterwards.
    EXPECT_EQ(d->Start(ZR_DEBUG_NONE, ZR_VERBOSE_LOW, std::cerr), 1);
    EXPECT_EQ(d->GetParseDebugObj(), nullptr);

    std::ostringstream first, second;
    ASSERT_EQ(d->Start(ZR_DEBUG_PARSE, ZR_VERBOSE_HIGH, first), 1);
    ZRParseDebugObj* parse = d->GetParseDebugObj();
    ASSERT_NE(parse, nullptr);
    EXPECT_EQ(d->GetMapDebugObj(), nullptr);
    // Starting again with all categories adds only the objects that are missing. The parse object
    // from the first call keeps HIGH and its own stream, although LOW and another stream are
    // passed here.
    ASSERT_EQ(d->Start(ZR_DEBUG_ALL, ZR_VERBOSE_LOW, second), 1);
    EXPECT_EQ(d->GetParseDebugObj(), parse);  // kept with its level and stream
    EXPECT_EQ(parse->GetVerboseLevel(), ZR_VERBOSE_HIGH);
    EXPECT_NE(d->GetOutputDebugObj(), nullptr);

    // Set to true beforehand, so the false checked after the join can only come from the thread
    // itself.
    bool otherThreadHasOne = true;
    std::thread t([&] { otherThreadHasOne = d->GetParseDebugObj() != nullptr; });
    t.join();
    EXPECT_FALSE(otherThreadHasOne);

    // Fields are numbered from 1 after a format header; the depth opens one level.
    parse->SetFormat("FMT", 1, 1);
    EXPECT_EQ(d->DumpFormat(parse), 1);
    EXPECT_EQ(parse->GetDepth(), 1);
    d->DumpField(parse);
    d->DumpField(parse);
    EXPECT_EQ(parse->GetFieldCount(), 2);
    // A null object counts as nothing to write and gives 1, so callers need not check whether
    // debugging is on.
    EXPECT_EQ(d->DumpField(nullptr), 1);

    // Has to come before the streams go out of scope: the debugger is a single instance that
    // outlives this test, and its objects write to those local streams.
    d->Stop();
    EXPECT_EQ(d->GetParseDebugObj(), nullptr);
    EXPECT_EQ(d->GetOutputDebugObj(), nullptr);
}

TEST(ZRDebugger, BadStreamAndStepMode) {
    ZRDebugger* d = ZRDebugger::Instance();
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    // Clears the error first, so the 1072 read below must come from the Start that was given the
    // bad stream.
    _ZRClearError();
    EXPECT_EQ(d->Start(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, bad), 0);
    EXPECT_EQ(_ZRGetErrorNo(), 1072);
    EXPECT_EQ(d->GetParseDebugObj(), nullptr);

    std::ostringstream failsLater;
    ASSERT_EQ(d->Start(ZR_DEBUG_OUTPUT, ZR_VERBOSE_LOW, failsLater), 1);
    // The stream was good at Start and fails only now, which shows that each write checks it again
    // and reports the same 1072.
    failsLater.setstate(std::ios::failbit);
    _ZRClearError();
    EXPECT_EQ(d->DumpFormat(d->GetOutputDebugObj()), 0);
    EXPECT_EQ(_ZRGetErrorNo(), 1072);
    d->Stop();

    CountingStepDebugger step;
    ASSERT_EQ(d->StartStep(ZR_DEBUG_MAP, ZR_VERBOSE_LOW, step), 1);
    EXPECT_EQ(d->DumpFormat(d->GetMapDebugObj()), 1);
    // The answer of the step debugger becomes the result of the dump, so 0 here makes DumpField
    // return 0. The two dumps made one call each, hence the 2 below.
    step.answer = 0;
    EXPECT_EQ(d->DumpField(d->GetMapDebugObj()), 0);
    EXPECT_EQ(step.steps, 2);
    d->Stop();
}

TEST(ZRExitMap, ReplacesByNameAndGrows) {
    ZRExitMap map;
    // Captures nothing, so it converts to the plain function pointer the map stores.
    auto status = []() { return 3; };
    ZRExitFuncNamePtrPair* pair = map.Add("LENGTH", nullptr, nullptr);
    ASSERT_NE(pair, nullptr);
    // Adding a name again returns the same pair with its functions replaced, so the count stays 1
    // and the status function called below is the new one.
    EXPECT_EQ(map.Add("LENGTH", nullptr, status), pair);
    EXPECT_EQ(map.Count(), 1);
    ZRExitFuncNamePtrPair* found = nullptr;
    ASSERT_EQ(map.Find("LENGTH", found), 1);
    EXPECT_EQ(found->CallStatusFunction(), 3);
    // A miss also sets the result to null, so the pair found just before cannot be mistaken for a
    // match.
    EXPECT_EQ(map.Find("MISSING", found), 0);
    EXPECT_EQ(found, nullptr);
    // Each name is a temporary string that is gone after its statement, so finding EXIT7 later
    // also shows that the map keeps its own copy. With LENGTH the 20 additions make 21 entries.
    for (int i = 0; i < 20; ++i) map.Add(("EXIT" + std::to_string(i)).c_str(), nullptr, nullptr);
    EXPECT_EQ(map.Count(), 21);
    EXPECT_EQ(map.Capacity(), 41);
    ASSERT_EQ(map.Find("EXIT7", found), 1);
    EXPECT_STREQ(found->GetName(), "EXIT7");
}
