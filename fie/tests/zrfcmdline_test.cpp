// The command line in its three forms: what each accepts, and how each refusal is reported.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fiekit.h"
#include "testing/capturedmessages.h"

namespace {

using fiekit::Text;
using Request = std::tuple<std::string, int, int>;

// What one parse left behind, copied out so that a test can compare plain values. The defaults are
// those of a silent refusal: nothing accepted, nothing written, no code.
struct Parsed {
    int accepted = 0;
    std::string out;
    std::string err;
    std::string log;
    int status = 0;
    std::vector<int> codes;
    // Null when no message with ZRF_BAD_COMMAND_LINE was captured, so a test has to check it
    // before reading the record.
    const QORV::UTIK::LogMessage* refusal = nullptr;
    std::vector<Request> requests;
};

// Runs ParseCommandLine over "Fmtport" and the arguments, in a directory of its own.
class CommandLine {
  public:
    // The whole parse happens here, and the tests only read the outcome. The files are written
    // first, because a command file named by -C is read during the parse.
    explicit CommandLine(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& files = {}) {
        for (const auto& [name, text] : files) m_env.dir().write(name, text);
        m_strings.push_back("Fmtport");
        for (auto& a : args) m_strings.push_back(std::move(a));
        // The pointers are taken only once m_strings is complete. Adding a string later could move
        // the others and leave these pointers dangling.
        for (auto& s : m_strings) m_argv.push_back(s.data());
        // The closing null follows the convention for argv and is not counted in argc.
        m_argv.push_back(nullptr);
        int argc = static_cast<int>(m_strings.size());
        int count = 0;
        {
            // Console output is caught only within this block, so both streams have to be read
            // before it ends.
            fiekit::Console console;
            m_parsed.accepted = ie().ParseCommandLine(&argc, m_argv.data(), &count, &m_args, &m_requests);
            m_parsed.out = console.out();
            m_parsed.err = console.err();
        }
        m_parsed.log = m_env.logText();
        m_parsed.status = m_env.log().GetStatus();
        m_parsed.codes = m_messages.Codes();
        m_parsed.refusal = m_messages.FirstRecord(ZRF_BAD_COMMAND_LINE);
        // Requests become tuples of name, type and version, which gtest can compare as whole
        // lists.
        for (int i = 0; i < m_requests.Count(); ++i) {
            const auto* r = m_requests.At(i);
            m_parsed.requests.emplace_back(r->name, r->type, r->version);
        }
    }
    ZRFMgrIe& ie() { return m_env.ie(); }
    const Parsed& parsed() const { return m_parsed; }

  private:
    // Declared before m_env, so it is constructed first and destroyed last, and covers the whole
    // life of the object under test.
    qorv::testing::Messages m_messages;
    fiekit::IeInDir m_env;
    std::vector<std::string> m_strings;
    // Points into the buffers of m_strings, which therefore must not change after the constructor
    // has filled this.
    std::vector<char*> m_argv;
    ZRFArgumentList m_args;
    ZRFRequestList m_requests{20, true};
    Parsed m_parsed;
};

// One accepted line and the run it has to set. The defaults are what the program keeps when an
// option is not given, so a row spells out its values only up to the last one that differs. The
// rows are filled by position: a new member belongs at the end, or the existing rows shift.
struct Accepted {
    std::vector<std::string> args;
    // The rows show 0 for an export of named components, 1 for an export of everything, 2 for -i,
    // 3 for -t, 4 for -I and 5 for -u.
    int mode;
    std::string file = "Fmtport.exp";
    std::string session = "fmtport";
    std::vector<Request> requests = {};
    // The policy for conflicts: -o gives 0, -g gives 1 and -4 gives 3, while 2 stands when none of
    // them is given. An -n followed by -o is accepted and gives 0.
    int conflict = 2;
    int single = 0;
    int literal = 0;
    int width = 80;
    std::optional<std::string> header = std::nullopt;
};

TEST(CommandLineTest, AcceptedLinesSetTheRun) {
    // These are the longest values that still fit; OverlongFileNamesAndEntriesAreRefused tries one
    // character more of each.
    const std::string file256(256, 'f');
    const std::string entry120(120, 's');
    // Several rows fix how words are told apart. A word with a dash that is no known option counts
    // as a value, so "-e -x" exports to a file named "-x". Names after -m run up to the next
    // option and get type 1 and version 0, while -k takes type, name and version: "-k 18 M 3" asks
    // for M of type 18, version 3. When -s is given twice, the last one holds.
    const std::vector<Accepted> rows = {
        {{"-e"}, 1},
        {{"-e", "out.txt", "-m", "A", "B", "-s", "prod"}, 0, "out.txt", "prod", {{"A", 1, 0}, {"B", 1, 0}}},
        {{"-e", "-m", "A", "-k", "18", "M", "3"}, 0, "Fmtport.exp", "fmtport", {{"A", 1, 0}, {"M", 18, 3}}},
        {{"-e", "-x"}, 1, "-x"},
        {{"-i", "f", "-n", "-o"}, 2, "f", "fmtport", {}, 0},
        {{"-i", "f", "-g", "-T", "-p"}, 2, "f", "fmtport", {}, 1, 1, 1},
        {{"-i", "f", "-4"}, 2, "f", "fmtport", {}, 3},
        {{"-e", "-w", "2"}, 1, "Fmtport.exp", "fmtport", {}, 2, 0, 0, 2},
        {{"-e", "-w", "65535"}, 1, "Fmtport.exp", "fmtport", {}, 2, 0, 0, 65535},
        {{"-e", "-k", "22", "P", "0"}, 0, "Fmtport.exp", "fmtport", {{"P", 22, 0}}},
        {{"-e", "-s", "-x"}, 1, "Fmtport.exp", "-x"},
        {{"-e", "-q", "# my header", "-w", "100"}, 1, "Fmtport.exp", "fmtport", {}, 2, 0, 0, 100, "# my header"},
        {{"-I", "f", "-c", "-dir-", "-s", "a", "-s", "b"}, 4, "f", "b"},
        {{"-t"}, 3},
        {{"-u", "x.exp"}, 5, "x.exp"},
        {{"-export", "-name", "A", "B", "-file", "f", "-session", "s"}, 0, "f", "s", {{"A", 1, 0}, {"B", 1, 0}}},
        {{"-export", "-all"}, 1},
        {{"-import", "-file", "f"}, 2, "f"},
        {{"-i", "-"}, 2, "-"},
        {{"-i", file256, "-s", entry120}, 2, file256, entry120},
    };
    for (const Accepted& row : rows) {
        std::string line;
        // Each word is cut to 20 characters in the trace, which keeps the rows with 256 and 120
        // characters readable.
        for (const auto& a : row.args) line += a.substr(0, 20) + " ";
        SCOPED_TRACE(line);
        CommandLine cl(row.args);
        const Parsed& p = cl.parsed();
        // A refused line ends the test here, as the values below mean nothing without an accepted
        // parse.
        ASSERT_EQ(1, p.accepted) << p.out << p.log;
        ZRFMgrIe& ie = cl.ie();
        EXPECT_EQ(row.mode, ie.m_runMode);
        EXPECT_EQ(row.file, ie.m_fileName);
        EXPECT_EQ(row.session, ie.m_sessionEntry);
        EXPECT_EQ(row.requests, p.requests);
        EXPECT_EQ(row.conflict, ie.GetConflictMode());
        EXPECT_EQ(row.single, ie.m_singleTransaction);
        EXPECT_EQ(row.literal, ie.m_literalDataTypeFlag);
        EXPECT_EQ(row.width, ie.GetLineWidth());
        EXPECT_EQ(row.header.has_value(), ie.m_headerText != nullptr);
        // The line above already reports a header that is missing or unwanted; this guard only
        // keeps a null text from being read.
        if (row.header && ie.m_headerText) {
            EXPECT_EQ(*row.header, ie.m_headerText);
        }
        // An accepted line leaves no trace: nothing on the console, status 0 and no message.
        EXPECT_EQ("", p.out);
        EXPECT_EQ(0, p.status);
        EXPECT_TRUE(p.codes.empty());
    }
}

// The table of accepted lines has no column for the locator, so its value is checked here.
TEST(CommandLineTest, TheContextLocatorIsKept) {
    CommandLine cl({"-e", "-c", "/etc/qorv"});
    ASSERT_EQ(1, cl.parsed().accepted);
    EXPECT_EQ("/etc/qorv", cl.ie().m_contextLocator);
}

// One refused line, with the console message it has to give and, where that message takes one, the
// word it names.
struct Refused {
    std::vector<std::string> args;
    uint32_t console;
    std::optional<std::string> parameter = std::nullopt;
};

// Every refusal of an option: the console message and a line end, -4026 logged, the status set and
// written with an empty detail, then 3002 with one empty parameter.
TEST(CommandLineTest, RefusedOptionsTakeTheFiveSteps) {
    // The rows cover a second policy (even the same one again), options that do not suit the run
    // mode, and values that are missing or out of range. A width has to be a number from 2 to
    // 65535. A known option is refused as the value of -s or -c, but -q and -Q take it: "-Q -k"
    // fails only because no file "-k" can be read, and in "-q -m A" the stray word is A. A file
    // name has to follow the mode directly, so the f in "-s p f" is refused.
    const std::vector<Refused> rows = {
        {{"-i", "f", "-o", "-g"}, ZRF_MSG_POLICY_CHOSEN},
        {{"-i", "f", "-o", "-o"}, ZRF_MSG_POLICY_CHOSEN},
        {{"-i", "f", "-4", "-n"}, ZRF_MSG_POLICY_CHOSEN},
        {{"-t", "f", "-T"}, ZRF_MSG_IMPORT_ONLY},
        {{"-e", "-p"}, ZRF_MSG_IMPORT_ONLY},
        {{"-e", "-o"}, ZRF_MSG_OVERWRITE_IMPORT_ONLY},
        {{"-e", "-g"}, ZRF_MSG_IGNORE_IMPORT_ONLY},
        {{"-e", "-n"}, ZRF_MSG_ASK_IMPORT_ONLY},
        {{"-e", "-4"}, ZRF_MSG_FAIL_IMPORT_ONLY},
        {{"-i", "f", "-w", "100"}, ZRF_MSG_WIDTH_EXPORT_ONLY},
        {{"-e", "-w", "1"}, ZRF_MSG_WIDTH_RANGE},
        {{"-e", "-w", "70000"}, ZRF_MSG_WIDTH_RANGE},
        {{"-e", "-w", "-5"}, ZRF_MSG_WIDTH_RANGE},
        {{"-e", "-w", "x"}, ZRF_MSG_WIDTH_RANGE},
        {{"-e", "-w", "99999999999999999999"}, ZRF_MSG_WIDTH_RANGE},
        {{"-e", "-w"}, ZRF_MSG_WIDTH_MISSING},
        {{"-i", "f", "-q", "x"}, ZRF_MSG_HEADER_EXPORT_ONLY},
        {{"-e", "-q"}, ZRF_MSG_HEADER_MISSING},
        {{"-u", "-Q", "x"}, ZRF_MSG_HEADER_FILE_EXPORT_ONLY},
        {{"-e", "-Q"}, ZRF_MSG_HEADER_FILE_MISSING},
        {{"-e", "-Q", "-k"}, ZRF_MSG_HEADER_FILE_UNREADABLE, "-k"},
        {{"-e", "-k", "3", "X", "0"}, ZRF_MSG_KIND_NOT_ALLOWED},
        {{"-e", "-k", "19", "X", "0"}, ZRF_MSG_KIND_NOT_ALLOWED},
        {{"-e", "-k", "1", "X"}, ZRF_MSG_KIND_VALUES_MISSING},
        {{"-i", "f", "-k", "1", "X", "0"}, ZRF_MSG_KIND_EXPORT_ONLY},
        {{"-e", "-s", "-m"}, ZRF_MSG_SESSION_IS_OPTION, "-m"},
        {{"-e", "-s"}, ZRF_MSG_SESSION_MISSING},
        {{"-e", "-c", "-T"}, ZRF_MSG_LOCATOR_IS_OPTION, "-T"},
        {{"-e", "-c"}, ZRF_MSG_LOCATOR_MISSING},
        {{"-e", "-m"}, ZRF_MSG_NAMES_MISSING},
        {{"-e", "-m", "-s", "prod"}, ZRF_MSG_NAMES_MISSING},
        {{"-t", "-m", "A"}, ZRF_MSG_NAMES_EXPORT_ONLY},
        {{"-e", "file", "stray"}, ZRF_MSG_UNEXPECTED_ARGUMENT, "stray"},
        {{"-e", "-s", "p", "f"}, ZRF_MSG_UNEXPECTED_ARGUMENT, "f"},
        {{"-e", "-q", "-m", "A"}, ZRF_MSG_UNEXPECTED_ARGUMENT, "A"},
    };
    for (const Refused& row : rows) {
        std::string line;
        for (const auto& a : row.args) line += a + " ";
        SCOPED_TRACE(line);
        CommandLine cl(row.args);
        const Parsed& p = cl.parsed();
        EXPECT_EQ(0, p.accepted);
        const std::string first = row.parameter ? Text(row.console, *row.parameter) : Text(row.console);
        // The specific message comes first, then the general refusal with its empty parameter.
        // Comparing the whole output also proves that nothing else was printed.
        EXPECT_EQ(first + "\n" + Text(ZRF_MSG_REFUSED, ""), p.out);
        // Exactly one message is logged for each refusal, however many words are left on the line.
        EXPECT_EQ(std::vector<int>{ZRF_BAD_COMMAND_LINE}, p.codes);
        ASSERT_NE(nullptr, p.refusal);
        // Message index 26 belongs to status -4026.
        EXPECT_EQ(26u, p.refusal->GetMessage().GetIndex());
        EXPECT_EQ(ZRF_LOG_FLAG, p.refusal->GetFlag());
        EXPECT_EQ("zrfmgrie", p.refusal->GetSource());
        EXPECT_EQ(ZRF_BAD_COMMAND_LINE, p.status);
        // The status line carries no detail here, unlike the refusals of the run mode, which add
        // one in brackets.
        EXPECT_EQ(fiekit::StatusLine(ZRF_BAD_COMMAND_LINE) + "\n\n", p.log);
    }
}

// The value of -q is a value only: the mode stays 1 and the text is "-m" when the next argument is
// refused.
TEST(CommandLineTest, AHeaderTextThatLooksLikeAnOptionIsOnlyAValue) {
    CommandLine cl({"-e", "-q", "-m", "A"});
    EXPECT_EQ(0, cl.parsed().accepted);
    ASSERT_NE(nullptr, cl.ie().m_headerText);
    EXPECT_STREQ("-m", cl.ie().m_headerText);
    // Mode 1 is the export of everything. Had -m been read as an option, this would be the named
    // export, mode 0, with a request for A.
    EXPECT_EQ(1, cl.ie().m_parsedMode);
    EXPECT_TRUE(cl.parsed().requests.empty());
}

// The mode has to be the first argument and match exactly: "-E" and "-ex" are refused, and an "-i"
// in second place does not help.
TEST(CommandLineTest, TheRunModeOptionIsCheckedFirst) {
    // Refused by ParseCommandLine itself: the console names the first argument, the log gives the detail.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-E"}, {"-ex"}, {"-h"}, {"--help", "x"}, {"f.exp", "-i"}, {"-g", "-i", "f.exp"}}) {
        SCOPED_TRACE(args[0]);
        CommandLine cl(args);
        const Parsed& p = cl.parsed();
        EXPECT_EQ(0, p.accepted);
        EXPECT_EQ(Text(ZRF_MSG_BAD_MODE_OPTION, args[0]) + "\n" + Text(ZRF_MSG_REFUSED, ""), p.out);
        EXPECT_EQ(std::vector<int>{ZRF_BAD_COMMAND_LINE}, p.codes);
        EXPECT_EQ(fiekit::StatusLine(ZRF_BAD_COMMAND_LINE, " (invalid 1st command option)") + "\n\n", p.log);
    }
    // With the program name alone there is no word to report, so the console stays empty and only
    // the log tells the reason.
    CommandLine none({});
    EXPECT_EQ(0, none.parsed().accepted);
    EXPECT_EQ("", none.parsed().out);
    EXPECT_EQ(fiekit::StatusLine(ZRF_BAD_COMMAND_LINE, " (Insufficient Arguments )") + "\n\n", none.parsed().log);
}

// The long form leaves no console text, message or log entry, so the return value of 0 is what
// tells of the refusal.
TEST(CommandLineTest, TheLegacyFormRefusesSilently) {
    // The long form keeps a fixed order: -file comes before -session, and the first row is refused
    // for having them the other way round. A keyword without its value and a -name without names
    // are refused as well.
    const std::vector<std::vector<std::string>> rows = {
        {"-import", "-session", "s", "-file", "f"}, {"-export", "-all", "-file"}, {"-export"},
        {"-export", "-name"}, {"-export", "-what"}, {"-import", "stray"}, {"-export", "-name", "-file", "f"},
        {"-import", "-file", "f", "-session"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
        CommandLine cl(args);
        EXPECT_EQ(0, cl.parsed().accepted);
        EXPECT_EQ("", cl.parsed().out);
        EXPECT_TRUE(cl.parsed().codes.empty());
        EXPECT_EQ("", cl.parsed().log);
    }
}

// What would not fit the file name (256) or the session entry (120) is refused, not cut.
TEST(CommandLineTest, OverlongFileNamesAndEntriesAreRefused) {
    // A null detail marks the one row that is accepted, where the overlong value is a request
    // name.
    const struct {
        std::vector<std::string> args;
        const char* detail;
    } rows[] = {
        {{"-i", std::string(257, 'f')}, "file name too long"},
        {{"-i", "f", "-s", std::string(121, 's')}, "session entry too long"},
        {{"-import", "-file", std::string(5000, 'f')}, "file name too long"},
        {{"-e", "-m", std::string(3000, 'n')}, nullptr},
    };
    for (const auto& row : rows) {
        CommandLine cl(row.args);
        const Parsed& p = cl.parsed();
        if (row.detail == nullptr) {
            // A request name is cut to 121 characters.
            ASSERT_EQ(1, p.accepted);
            // Stops here unless there is exactly one request, as the next line reads the first
            // element.
            ASSERT_EQ(1u, p.requests.size());
            EXPECT_EQ(std::string(121, 'n'), std::get<0>(p.requests[0]));
            continue;
        }
        SCOPED_TRACE(row.detail);
        EXPECT_EQ(0, p.accepted);
        EXPECT_EQ(ZRF_BAD_COMMAND_LINE, p.status);
        EXPECT_EQ(fiekit::StatusLine(ZRF_BAD_COMMAND_LINE, std::string(" (") + row.detail + ")") + "\n\n", p.log);
        // These refusals print only the closing message; the reason goes to the log as a detail.
        EXPECT_EQ(Text(ZRF_MSG_REFUSED, ""), p.out);
        // A refused line leaves both fields at their defaults. In the second row even the valid
        // "f" after -i is not taken over.
        EXPECT_EQ("Fmtport.exp", std::string(cl.ie().m_fileName));
        EXPECT_EQ("fmtport", std::string(cl.ie().m_sessionEntry));
    }
}

// The words of the file are parsed like a command line. Blanks, tabs and carriage returns separate
// words, and single or double quotes hold a word together: "a b"c becomes the one word a bc. In
// the third row the empty quotes yield no argument, since one would be refused as stray. A file
// without any words is accepted and leaves mode 0 with the default names.
TEST(CommandFileTest, ArgumentsComeFromTheFile) {
    const struct {
        std::string content;
        int mode;
        std::string file;
        std::string session;
    } rows[] = {
        {"-i 'my file.exp' -s prod\n", 2, "my file.exp", "prod"},
        {"-i f\n-s \"prod x\n", 2, "f", "prod x"},
        {"-t\r\n\t\r\n  x.exp\t'' -s\r\n ent\r\n-c ignored", 3, "x.exp", "ent"},
        {"", 0, "Fmtport.exp", "fmtport"},
        {"\n\n", 0, "Fmtport.exp", "fmtport"},
        {"-e \"a b\"c\n", 1, "a bc", "fmtport"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.content);
        // The second argument puts the file in the parse's own directory before the parse starts,
        // so the bare name is found.
        CommandLine cl({"-C", "cmd.txt"}, {{"cmd.txt", row.content}});
        ASSERT_EQ(1, cl.parsed().accepted) << cl.parsed().out << cl.parsed().log;
        EXPECT_EQ(row.mode, cl.ie().m_runMode);
        EXPECT_EQ(row.file, cl.ie().m_fileName);
        EXPECT_EQ(row.session, cl.ie().m_sessionEntry);
        EXPECT_TRUE(cl.parsed().requests.empty());
    }
    // The default name is read when -C stands alone.
    CommandLine byDefault({"-C"}, {{"Fmtport.cmd", "-i from-default\n"}});
    ASSERT_EQ(1, byDefault.parsed().accepted);
    EXPECT_EQ("from-default", std::string(byDefault.ie().m_fileName));
}

TEST(CommandFileTest, AQuoteLeftOpenRunsIntoTheNextLine) {
    CommandLine cl({"-C", "cmd.txt"}, {{"cmd.txt", "-i f\n-s \"prod x\n-T y\n"}});
    const Parsed& p = cl.parsed();
    EXPECT_EQ(0, p.accepted);
    // The open quote ends the session entry at its line end, giving "prod x", but still holds on
    // the next line. There the blank no longer separates, so "-T y" arrives as one word, and that
    // word is refused.
    EXPECT_EQ(Text(ZRF_MSG_UNEXPECTED_ARGUMENT, "-T y") + "\n" + Text(ZRF_MSG_REFUSED, ""), p.out);
}

TEST(CommandFileTest, FaultsOfTheFileAreRefused) {
    {
        CommandLine cl({"-C", "cmd.txt"}, {{"cmd.txt", "-e\n" + std::string(2000, 'x') + "\n"}});
        EXPECT_EQ(0, cl.parsed().accepted);
        // The second line has 2,000 characters, over the limit of 1,024, so the whole file is
        // refused although its first line is valid.
        EXPECT_EQ(fiekit::StatusLine(ZRF_BAD_COMMAND_LINE, " (command file line too long)") + "\n\n", cl.parsed().log);
        EXPECT_EQ(Text(ZRF_MSG_REFUSED, ""), cl.parsed().out);
    }
    {
        // Exactly 1,024 characters are a line; a last line without a line end is not read.
        CommandLine cl({"-C", "cmd.txt"}, {{"cmd.txt", "-e -q " + std::string(1018, 'x') + "\n" + std::string(5000, 'y')}});
        // "-e -q " has 6 characters, and 6 + 1,018 makes 1,024. The 5,000 characters after it
        // would be refused as too long if they were read.
        EXPECT_EQ(1, cl.parsed().accepted) << cl.parsed().log;
    }
    {
        CommandLine cl({"-C", "a", "b"});
        EXPECT_EQ(0, cl.parsed().accepted);
        EXPECT_EQ(Text(ZRF_MSG_UNEXPECTED_ARGUMENT, "b") + "\n" + Text(ZRF_MSG_REFUSED, ""), cl.parsed().out);
        // An empty error stream shows that the extra word is refused before any file is opened:
        // "a" does not exist either and would be reported there, as "missing" is below.
        EXPECT_EQ("", cl.parsed().err);
        EXPECT_EQ(std::vector<int>{ZRF_BAD_COMMAND_LINE}, cl.parsed().codes);
    }
    {
        CommandLine cl({"-C", "missing"});
        const Parsed& p = cl.parsed();
        EXPECT_EQ(0, p.accepted);
        EXPECT_EQ("", p.out);
        EXPECT_EQ("\n" + Text(ZRF_MSG_CANNOT_OPEN, "missing") + Text(ZRF_MSG_FOR_READING) + "\n\n", p.err);
        // The failed open is reported first, then the refusal it causes. This refusal prints no
        // closing message on the console; the error stream names the file instead.
        EXPECT_EQ((std::vector<int>{ZRF_FILE_OPEN_FAILED, ZRF_BAD_COMMAND_LINE}), p.codes);
        EXPECT_NE(std::string::npos,
                  p.log.find(fiekit::StatusLine(ZRF_BAD_COMMAND_LINE, " (Failed to open command file)") + "\n\n"));
        EXPECT_NE(std::string::npos, p.log.find(fiekit::StatusLine(ZRF_FILE_OPEN_FAILED, " (missing)")));
    }
    {
        CommandLine cl({"-C", "cmd.txt"}, {{"cmd.txt", "-E x\n"}});
        EXPECT_EQ(0, cl.parsed().accepted);
        // The first word of the file passes the same check as a run mode typed on the command
        // line, and the message names that word rather than -C.
        EXPECT_EQ(Text(ZRF_MSG_BAD_MODE_OPTION, "-E") + "\n" + Text(ZRF_MSG_REFUSED, ""), cl.parsed().out);
    }
}

}  // namespace
