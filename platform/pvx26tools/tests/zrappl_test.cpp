/*
 * Checks the application base class's usage output and the command line's option lookup. A
 * recording subclass turns the printed order into a string, and a table of argument lists drives
 * the lookup cases. Presence and value are checked separately, because an option can be given
 * without a usable value.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrappl.h>

#include <string>
#include <vector>

namespace {

// Appends a word per call, so both the order and the number of calls show in one string.
class RecordingAppl : public ZRAppl {
  public:
    void usage() override { said += "usage;"; }
    void description() override { said += "description;"; }
    std::string said;
};

TEST(ZRAppl, PrintUsageWritesUsageThenDescriptionAndOnceWhenUnique) {
    RecordingAppl appl;
    appl.printUsage();
    EXPECT_EQ("usage;description;", appl.said);
    EXPECT_EQ(1, appl.usageDumped());
    appl.printUsage();
    EXPECT_EQ("usage;description;usage;description;", appl.said);

    RecordingAppl unique;
    // With the unique flag set, the second printUsage adds nothing.
    unique.usageUnique(1);
    unique.printUsage();
    unique.printUsage();
    EXPECT_EQ("usage;description;", unique.said);
}

struct CmdLineCase {
    std::vector<const char*> args;
    const char* option;
    bool present;
    const char* value;  // null: missing
};

TEST(ZRCmdLine, OptionsAndValues) {
    const CmdLineCase cases[] = {
        {{"prog", "-logFile", "a", "-logFile", "b"}, "-logFile", true, "a"},  // the first value wins
        {{"prog", "-logFile", "-x"}, "-logFile", true, nullptr},              // "-..." is no value
        {{"prog", "-logSize", "-5"}, "-logSize", true, nullptr},
        {{"prog", "-x", "-logFile"}, "-logFile", true, nullptr},              // last argument
        {{"prog", "-logFile", "a"}, "-log", false, nullptr},                  // no prefix match
        {{"prog", "-LOGFILE", "a"}, "-logFile", false, nullptr},              // case counts
        {{"prog", "x", "-error", ""}, "-error", true, ""},
        {{"-logFile", "a"}, "-logFile", false, nullptr},                      // argument 0 is the program
    };
    for (const auto& c : cases) {
        ZRCmdLine line;
        // The cast only satisfies the char** parameter, as the table holds string literals that
        // must not be written to.
        line.set(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()));
        // Reads the second argument, so every case needs at least two.
        SCOPED_TRACE(std::string(c.option) + " in case starting " + c.args[1]);
        EXPECT_EQ(c.present, line.present(c.option));
        const char* v = line.value(c.option);
        if (c.value == nullptr) {
            EXPECT_EQ(nullptr, v);
        } else {
            ASSERT_NE(nullptr, v);
            EXPECT_STREQ(c.value, v);
        }
    }
}

}  // namespace
