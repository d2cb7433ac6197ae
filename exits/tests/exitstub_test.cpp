// The delivered user-exit library knows no exits.
#include <gtest/gtest.h>

#include "xrengine/zrexitlookup.h"

namespace {
ZRExitRet* g_unused;
int Status() {
    return 0;
}
}  // namespace

TEST(ExitStub, AnswersNoSuchExitForEveryName) {
    const char* names[] = {"LengthPrefix", "", nullptr, "ANY_EXIT"};
    for (const char* name : names) {
        ExitRoutine routine = reinterpret_cast<ExitRoutine>(&g_unused);
        ExitStatusFunction status = Status;
        ZRGetUserExitFuncPtrs(name, &routine, &status);
        EXPECT_EQ(routine, nullptr);
        EXPECT_EQ(status, nullptr);
    }
    ZRGetUserExitFuncPtrs("x", nullptr, nullptr);  // null slots are harmless
}
