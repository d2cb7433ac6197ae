// The "DEBUG_XDO_COMPARE" trace. The switch is read once per process, when the first argument is
// made, so each case runs in a fresh process of its own (a re-executed death-test child).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "rulestestsupport.h"

using namespace rulestest;

namespace {

// Builds INT= over 10, 20, 30 and searches 20 in it: one compare, a hit on the middle one.
void SearchThreeArguments(int operationId) {
    RuleArray rules(1, true);
    AddRules(rules, {1});
    auto op = MakeOperation(2, {"AMT"}, {}, operationId);
    char none[] = "";
    for (int v : {10, 20, 30}) op->AddArgument(1, none, v, none, rules, 0, 0, nullptr, nullptr);
    FakeFieldSource source;
    source.Add("AMT", 20);
    RFieldList fields;
    fields.setFieldValueContainer(&source);
    CScoreBoard board;
    op->eval(board, fields, 1);
}

const char* const kTracedSearch =
    " --------\nValue: 20 Len: 2 CodeSet: [^\n]* Locale: [^\n]*  CaseSensitive set to (TRUE|FALSE)\n"
    "Value: 20 Len: 2 [^\n]*\n Compare returned: 0\n --------\n";

class CompareTrace : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CompareTrace, SetBeforeTheFirstArgumentTracesEveryCompare) {
    EXPECT_EXIT(
        {
            setenv("DEBUG_XDO_COMPARE", "1", 1);
            SearchThreeArguments(1);
            unsetenv("DEBUG_XDO_COMPARE");  // read once: no effect any more
            SearchThreeArguments(2);
            std::cerr.flush();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::ContainsRegex(kTracedSearch),
                         // an insertion compare: no dashes, no leading blank
                         ::testing::ContainsRegex("\nValue: 20 Len: 2 [^\n]*\nValue: 10 Len: 2 [^\n]*\n"
                                                  "Compare returned: 1\n"),
                         ::testing::ContainsRegex(std::string(kTracedSearch) + ".*" + kTracedSearch)));
}

TEST_F(CompareTrace, SetAfterTheFirstArgumentHasNoEffect) {
    EXPECT_EXIT(
        {
            unsetenv("DEBUG_XDO_COMPARE");
            SearchThreeArguments(1);
            setenv("DEBUG_XDO_COMPARE", "1", 1);
            SearchThreeArguments(2);
            std::cerr << "done\n";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("Compare returned")));
}

}  // namespace
