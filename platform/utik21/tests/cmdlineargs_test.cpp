/*
 * Checks how CmdLineArgs turns an argument array into lists, values and switches, and which error
 * text it gives when it refuses one. Most tests build a Parsed, which registers the same four
 * flags, parses at once and keeps the result beside the parser for queries. The tests on
 * registration and on repeated parsing use a parser directly, because they need other flags or
 * more than one Parse call. A result of 1 stands for success and 0 for an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utik21/cmdlineargs.h"

using QORV::UTIK::CmdLineArgs;

namespace {

const char kUsage[] = "usage:\n\n\tprog -a <x>\n";

// Flags a and m as lists that repeat, c as a value and f as a switch, allowed once.
struct Parsed {
    // The argument strings are kept as a member because argv holds pointers into them; they stay
    // valid as long as the parser beside them.
    explicit Parsed(std::vector<std::string> args) : parser("-", kUsage), arguments(std::move(args)) {
        parser.Register("a", CmdLineArgs::List, 4);
        parser.Register("m", CmdLineArgs::List, 4);
        parser.Register("c", CmdLineArgs::Value, 0);
        parser.Register("f", CmdLineArgs::Switch, 0);
        // The program name takes the first place and is counted in the size passed to Parse, which
        // is expected not to treat it as an argument.
        std::vector<const char*> argv{"prog"};
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        result = parser.Parse(static_cast<int>(argv.size()), argv.data());
    }
    CmdLineArgs parser;
    std::vector<std::string> arguments;
    // Starts at a value that is neither of the two results the tests expect, so it cannot pass for
    // one.
    int result = -1;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST(CmdLineArgs, NoArgumentsIsASuccessWithNothingSet) {
    Parsed p({});
    EXPECT_EQ(p.result, 1);
    EXPECT_TRUE(p.parser.NoArguments());
    EXPECT_TRUE(p.parser.GetList("a").empty());
    EXPECT_TRUE(p.parser.GetList("m").empty());
    // A value that was not given is a null pointer, which keeps it apart from one given as an
    // empty string.
    EXPECT_EQ(p.parser.GetValue("c"), nullptr);
    EXPECT_FALSE(p.parser.IsSet("f"));
    EXPECT_EQ(p.parser.GetErrorText(), "");
    EXPECT_EQ(p.parser.GetUsage(), kUsage);
    EXPECT_EQ(p.parser.GetPrefix(), "-");
}

TEST(CmdLineArgs, ListsKeepCommandLineOrderBesideAValueAndASwitch) {
    // The two lists are interleaved on purpose: each must collect its own values in order,
    // whatever stands between them.
    Parsed p({"-a", "G1", "-m", "T1", "-a", "G2", "-m", "T2", "-f", "-c", "x"});
    ASSERT_EQ(p.result, 1) << p.parser.GetErrorText();
    EXPECT_FALSE(p.parser.NoArguments());
    EXPECT_EQ(p.parser.GetList("a"), (Strings{"G1", "G2"}));
    EXPECT_EQ(p.parser.GetList("m"), (Strings{"T1", "T2"}));
    // Stops the test on null, since the next line dereferences the pointer.
    ASSERT_NE(p.parser.GetValue("c"), nullptr);
    EXPECT_EQ(*p.parser.GetValue("c"), "x");
    EXPECT_TRUE(p.parser.IsSet("f"));
    EXPECT_EQ(p.parser.GetErrorText(), "");
}

TEST(CmdLineArgs, EmptyArgumentsAreValuesAndSwitchesMayRepeat) {
    Parsed empty({"-a", "", "-c", ""});
    ASSERT_EQ(empty.result, 1) << empty.parser.GetErrorText();
    EXPECT_EQ(empty.parser.GetList("a"), (Strings{""}));
    ASSERT_NE(empty.parser.GetValue("c"), nullptr);
    EXPECT_EQ(*empty.parser.GetValue("c"), "");

    // The switch was registered with 0, as was the value flag c, yet only the value flag is
    // refused when repeated.
    Parsed twice({"-a", "G", "-f", "-f"});
    EXPECT_EQ(twice.result, 1);
    EXPECT_TRUE(twice.parser.IsSet("f"));
    EXPECT_EQ(twice.parser.GetErrorText(), "");
}

TEST(CmdLineArgs, TheFirstErrorEndsTheParseWithItsText) {
    // Arguments that start with the prefix are not accepted as values: "-1" after "-a" leaves the
    // value missing, although no such flag exists. Names must match whole and in case, so "-aG" is
    // not split into a flag and its value, and "-A" is unknown.
    const struct {
        Strings arguments;
        const char* error;
    } cases[] = {
        {{"-c", "x", "-c", "y"}, "-c given more than once"},
        {{"-a"}, "Missing value for option -a"},
        {{"-a", "-m"}, "Missing value for option -a"},
        {{"-a", "-1"}, "Missing value for option -a"},
        {{"-a", "G", "-c"}, "Missing value for option -c"},
        {{"-z"}, "Unknown option: -z"},
        {{"--a"}, "Unknown option: --a"},
        {{"-aG"}, "Unknown option: -aG"},
        {{"-A", "G"}, "Unknown option: -A"},
        {{"-"}, "Unknown option: -"},
        {{"G"}, "Unexpected argument: G"},
        {{"-a", "G1", "T1"}, "Unexpected argument: T1"},
        {{""}, "Unexpected argument: "},
        // The first error wins over later ones.
        {{"-x", "-c", "a", "-c", "b"}, "Unknown option: -x"},
        {{"-c", "a", "-c", "b", "-x"}, "-c given more than once"},
        // A repeated value flag is refused before its missing value is looked at.
        {{"-c", "a", "-c"}, "-c given more than once"},
    };
    for (const auto& c : cases) {
        // Each case gets its own parser, so no error can carry over from the case before.
        Parsed p(c.arguments);
        EXPECT_EQ(p.result, 0) << c.error;
        EXPECT_EQ(p.parser.GetErrorText(), c.error);
    }
}

TEST(CmdLineArgs, ListsRepeatOnlyWithTheRepeatWord) {
    CmdLineArgs parser("-", "");
    ASSERT_TRUE(parser.Register("a", CmdLineArgs::List, 0));
    // The second registration is refused and must leave the first in force: the repeat word 4
    // given here has no effect, as the failing parse with two "-a" shows.
    EXPECT_FALSE(parser.Register("a", CmdLineArgs::List, 4));
    EXPECT_FALSE(parser.Register("", CmdLineArgs::Switch, 0));
    const char* once[] = {"prog", "-a", "G1"};
    EXPECT_EQ(parser.Parse(3, once), 1);
    EXPECT_EQ(parser.GetList("a"), (Strings{"G1"}));
    const char* twice[] = {"prog", "-a", "G1", "-a", "G2"};
    EXPECT_EQ(parser.Parse(5, twice), 0);
    EXPECT_EQ(parser.GetErrorText(), "-a given more than once");
}

TEST(CmdLineArgs, ValuesAreKeptWholeWhateverTheirBytes) {
    // The marked bytes at the start, middle and end show up a cut or changed value; 0xff and 0x01
    // check bytes outside printable ASCII.
    std::string big(100000, 'v');
    big[0] = 'G';
    big[50000] = '\xff';
    big[99999] = '\x01';
    Parsed p({"-a", big, "-m", "T \t\"x\" \xe9"});
    ASSERT_EQ(p.result, 1) << p.parser.GetErrorText();
    // Guards the index on the next line.
    ASSERT_EQ(p.parser.GetList("a").size(), 1u);
    EXPECT_EQ(p.parser.GetList("a")[0], big);
    EXPECT_EQ(p.parser.GetList("m"), (Strings{"T \t\"x\" \xe9"}));
}

TEST(CmdLineArgs, AParseStandsAlone) {
    Parsed failed({"-a", "G", "-x"});
    EXPECT_EQ(failed.result, 0);
    Parsed fresh({"-a", "G2"});
    EXPECT_EQ(fresh.result, 1);
    EXPECT_EQ(fresh.parser.GetErrorText(), "");
    EXPECT_EQ(fresh.parser.GetList("a"), (Strings{"G2"}));

    // The same object parsed again forgets the earlier values and error.
    CmdLineArgs parser("-", kUsage);
    parser.Register("a", CmdLineArgs::List, 4);
    parser.Register("f", CmdLineArgs::Switch, 0);
    // The error comes last, after a list value and a switch were read, so the second parse has
    // something of each kind to forget.
    const char* first[] = {"prog", "-a", "G1", "-f", "-y"};
    EXPECT_EQ(parser.Parse(5, first), 0);
    EXPECT_EQ(parser.GetErrorText(), "Unknown option: -y");
    const char* second[] = {"prog", "-a", "G2"};
    EXPECT_EQ(parser.Parse(3, second), 1);
    EXPECT_EQ(parser.GetErrorText(), "");
    EXPECT_EQ(parser.GetList("a"), (Strings{"G2"}));
    EXPECT_FALSE(parser.IsSet("f"));
    // The usage text belongs to the parser and not to a parse, so it survives both.
    EXPECT_EQ(parser.GetUsage(), kUsage);
}

// A query of the wrong kind gives the same empty answer as an unknown name: GetList on a value
// flag is empty and GetValue on a switch is null. IsSet is wider and also answers true for a value
// flag that was given.
TEST(CmdLineArgs, QueriesOfUnknownOrOtherKindsAnswerNothing) {
    Parsed p({"-a", "G", "-c", "x"});
    ASSERT_EQ(p.result, 1);
    EXPECT_TRUE(p.parser.GetList("zz").empty());
    EXPECT_TRUE(p.parser.GetList("c").empty());
    EXPECT_EQ(p.parser.GetValue("f"), nullptr);
    EXPECT_EQ(p.parser.GetValue(nullptr), nullptr);
    EXPECT_FALSE(p.parser.IsSet("zz"));
    EXPECT_TRUE(p.parser.IsSet("c"));
}
