/*
 * Checks composing message texts from catalogues and parameters, and registering the catalogues.
 * The suite registers a shared test catalogue once; tests then build a UserMessage from a set,
 * codes and an index, add parameters and compare the text. Registration is static and outlasts a
 * test, so tests that need other texts write catalogues with their own set titles under a
 * temporary root. They point QORV_ROOT there and put the former value back afterwards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "utik21/utik21.h"

using namespace QORV::UTIK;

namespace {

// The title is the key of the catalogue search and has to match the title on the file's @set line
// exactly.
const UserMessageSet g_ruleSet("Rule Engine Message Set", 1);
const UserMessageSet g_testSet("Utik Test Set");

class UserMessageTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The directory is added ahead of the catalogue,
    // so that it is known when the file is looked for.
    static void SetUpTestSuite() {
        ASSERT_TRUE(UserMessageCatalogue::AddCataloguePath(UTIK_TEST_CATALOGUE_DIR));
        ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("UtikTestUserMessages.ctg"));
    }
};

std::string Written(const UserMessage& m) {
    std::ostringstream out;
    m.Write(out, UserMessageLocale::GetDefault());
    return out.str();
}

}  // namespace

TEST_F(UserMessageTest, WritesCatalogueTextWithParametersInOrder) {
    // The five-argument form: severity, code, second code 0, then index 52. With four arguments
    // the second code is left out and becomes 0.
    UserMessage m(g_ruleSet, 0x80000040u, -2025, 0, 52);
    m.AddParameter(UserMessageParameterForString("T")).AddParameter(UserMessageParameterForInt32(7));
    EXPECT_EQ(Written(m), "Argument T of rule 7 cannot be compared");
    EXPECT_EQ(m.GetCode(), -2025);
    EXPECT_EQ(m.GetSeverity(), 0x80000040u);
    EXPECT_EQ(m.GetIndex(), 52);
    ASSERT_EQ(m.GetParameterCount(), 2u);
    EXPECT_TRUE(m.GetParameter(0).IsString());
    EXPECT_EQ(m.GetParameter(1).GetInt32(), 7);
}

TEST_F(UserMessageTest, MissingTextWritesFallback) {
    UserMessage m(g_ruleSet, 0, -2099, 9999);
    m.AddParameter(UserMessageParameterForString("T")).AddParameter(UserMessageParameterForInt32(7));
    // No text has index 9999, so title, number and parameters are strung together. Without
    // parameters the colon is left out as well, as the next check shows.
    EXPECT_EQ(Written(m), "Rule Engine Message Set #9999: T, 7");
    EXPECT_EQ(Written(UserMessage(g_testSet, 0, 0, 2)), "Utik Test Set #2");
    // An unknown set is a missing text too.
    UserMessageSet other("No Such Set");
    // A null string becomes an empty parameter but still counts as one, which is why the colon and
    // blank are written with nothing after them.
    EXPECT_EQ(Written(UserMessage(other, 0, 0, 1).AddParameter(UserMessageParameterForString(nullptr))),
              "No Such Set #1: ");
}

// A message reset for reuse and its text written over a kept string carry nothing of what was before.
TEST_F(UserMessageTest, ResetMessageAndKeptTextShowOnlyTheNewMessage) {
    UserMessage m(g_ruleSet, 0x80000040u, -2025, 7, 52);
    m.AddParameter(UserMessageParameterForString("a rather long first parameter text"))
        .AddParameter(UserMessageParameterForInt32(7));
    std::string text = "left over from an earlier message, longer than the next one";
    m.GetText(text);
    EXPECT_EQ(text, "Argument a rather long first parameter text of rule 7 cannot be compared");

    // The old message had second code 7 and two parameters. Set title and index 2 have no
    // catalogue text, so a parameter left behind would show up after a colon in the fallback.
    m.Reset(g_testSet, 0, 3, 2);
    EXPECT_EQ(m.GetSetTitle(), "Utik Test Set");
    EXPECT_EQ(m.GetSeverity(), 0u);
    EXPECT_EQ(m.GetCode(), 3);
    EXPECT_EQ(m.GetSecondCode(), 0);
    EXPECT_EQ(m.GetIndex(), 2);
    EXPECT_EQ(m.GetParameterCount(), 0u);
    m.GetText(text);
    EXPECT_EQ(text, "Utik Test Set #2");
    EXPECT_EQ(text, Written(UserMessage(g_testSet, 0, 3, 2)));

    // Parameters added after a reset start again at the first place: only -12 follows the colon.
    m.Reset(g_ruleSet, 0, -2099, 9999);
    m.AddParameter(UserMessageParameterForInt32(-12));
    m.GetText(text);
    EXPECT_EQ(text, "Rule Engine Message Set #9999: -12");
}

TEST_F(UserMessageTest, CatalogueTextsAndFileFormat) {
    struct Case {
        UserMessageIndex index;
        const char* expected;
    };
    const Case cases[] = {
        {53, "Percent % kept, long 12, then x"},
        {54, "Two\nlines and a \\ backslash"},
    };
    for (const auto& c : cases) {
        UserMessage m(g_ruleSet, 0, 0, c.index);
        // Both entries get the same two parameters. The text of 54 uses neither, and they are
        // dropped without a trace.
        m.AddParameter(UserMessageParameterForInt32(12)).AddParameter(UserMessageParameterForString("x"));
        EXPECT_EQ(m.GetText(), c.expected) << c.index;
    }
    std::string raw;
    // The catalogue hands out the format itself, with its conversions still unfilled.
    ASSERT_TRUE(UserMessageCatalogue::GetText("Rule Engine Message Set", 52, raw));
    EXPECT_EQ(raw, "Argument %s of rule %d cannot be compared");
    EXPECT_TRUE(UserMessageCatalogue::GetText("Utik Test Set", 1, raw));
    // An index counts only within its set: 52 exists in the rule engine's set but not in this one.
    EXPECT_FALSE(UserMessageCatalogue::GetText("Utik Test Set", 52, raw));
    EXPECT_FALSE(UserMessageCatalogue::GetText(nullptr, 1, raw));
}

TEST(MessageFormat, FillsOnlyOurConversions) {
    using P = std::vector<UserMessageParameter>;
    struct Case {
        const char* format;
        P parameters;
        const char* expected;
    };
    // A parameter is written by its own kind, so %d accepts a string. Missing parameters leave
    // nothing: one value for three %s gives "only" and two blanks. Unknown conversions such as %x
    // and %5d stay as they are and use up no parameter. In "%%%s%" the first pair gives one
    // percent sign, %s gives z, and the lone sign at the end is copied.
    const Case cases[] = {
        {"%s=%d", {UserMessageParameterForString("a"), UserMessageParameterForInt32(-3)}, "a=-3"},
        {"%d and %s", {UserMessageParameterForString("a"), UserMessageParameterForInt32(5)}, "a and 5"},
        {"%s %s %s", {UserMessageParameterForString("only")}, "only  "},
        {"100%% %x %5d %", {UserMessageParameterForInt32(1)}, "100% %x %5d %"},
        {"%ld%l", {UserMessageParameterForInt32(2147483647)}, "2147483647%l"},
        {"no parameters", {}, "no parameters"},
        {"%%%s%", {UserMessageParameterForString("z")}, "%z%"},
        {"[%d|%d]", {UserMessageParameterForInt32(INT32_MIN), UserMessageParameterForInt32(0)}, "[-2147483648|0]"},
        {"", {UserMessageParameterForInt32(1)}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatMessageText(c.format, c.parameters), c.expected) << c.format;
}

TEST_F(UserMessageTest, RegistrationIsIdempotentAndChecksNames) {
    EXPECT_TRUE(UserMessageCatalogue::AddCatalogue("UtikTestUserMessages.ctg"));
    // Registering again succeeds and leaves the texts usable. The fixture has already added this
    // catalogue, so both calls here are repeats.
    EXPECT_TRUE(UserMessageCatalogue::AddCatalogue("UtikTestUserMessages.ctg"));
    EXPECT_EQ(UserMessage(g_testSet, 0, 0, 1).GetText(), "Only one text here");
    EXPECT_TRUE(UserMessageCatalogue::AddCataloguePath(UTIK_TEST_CATALOGUE_DIR));
    // The cast gives the list's elements a common type; a bare nullptr beside string literals
    // would not compile. A catalogue is a plain file name, so names with a slash are refused.
    for (const char* bad :
         {static_cast<const char*>(nullptr), "", "../UtikTestUserMessages.ctg", "a/b.ctg"}) {
        EXPECT_FALSE(UserMessageCatalogue::AddCatalogue(bad)) << (bad ? bad : "null");
    }
    EXPECT_FALSE(UserMessageCatalogue::AddCataloguePath(nullptr));
}

TEST_F(UserMessageTest, QorvRootMovesTheCatalogueDirectory) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("utik_root_" + std::to_string(::getpid()));
    fs::create_directories(root / "QORVCatalogues" / "en_US");
    {
        std::ofstream f(root / "QORVCatalogues" / "en_US" / "UtikRootUserMessages.ctg");
        // The @set line opens a set by its title; below it, the number is the index and the rest
        // of the line the text.
        f << "@set Utik Root Set\n7 found under the root %s\n";
    }
    const char* old = std::getenv("QORV_ROOT");
    // Copied at once, because a later setenv may invalidate the pointer from getenv. After that,
    // old is only tested for null, which tells an unset variable from an empty one.
    std::string saved = old ? old : "";
    // The root is read when a catalogue is registered.
    ::setenv("QORV_ROOT", root.c_str(), 1);
    EXPECT_TRUE(UserMessageCatalogue::AddCatalogue("UtikRootUserMessages.ctg"));
    if (old)
        ::setenv("QORV_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("QORV_ROOT");
    UserMessageSet set("Utik Root Set");
    // QORV_ROOT is already back to its former value here, so the text has to come from what
    // registration took from the temporary root.
    EXPECT_EQ(UserMessage(set, 0, 0, 7).AddParameter(UserMessageParameterForString("r")).GetText(),
              "found under the root r");
    fs::remove_all(root);
}

TEST_F(UserMessageTest, MissingCatalogueStillRegistersAndExceptionCarriesMessage) {
    // The file does not exist, and the result says so; texts of catalogues registered earlier stay
    // available, as the message below relies on.
    EXPECT_FALSE(UserMessageCatalogue::AddCatalogue("UtikNoSuchUserMessages.ctg"));
    UserMessage m(g_ruleSet, 0x80000040u, -2030, 52);
    m.AddParameter(UserMessageParameterForString("A")).AddParameter(UserMessageParameterForInt32(1));
    try {
        throw UserMessageException(m);
    } catch (const UserMessageException& e) {
        // The exception carries its own copy of the message, so the handler can read the code as
        // well as the text.
        EXPECT_EQ(e.GetMessage().GetCode(), -2030);
        EXPECT_STREQ(e.what(), "Argument A of rule 1 cannot be compared");
    }
    EXPECT_EQ(UserMessageLocale::GetDefault().GetName(), "en_US");
}

// A message in another locale takes that locale's text, else the default one; a locale name that is
// not a bare name never reaches the file system.
TEST_F(UserMessageTest, OtherLocalesFallBackToTheDefault) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("utik_locale_" + std::to_string(::getpid()));
    // Writes one catalogue with the same file name, set title and index in whichever directory is
    // given, so only the text tells which file was read.
    auto write = [&](const fs::path& dir, const char* text) {
        fs::create_directories(dir);
        std::ofstream(dir / "UtikLocaleUserMessages.ctg") << "@set Utik Locale Set\n1 " << text << "\n";
    };
    write(root / "QORVCatalogues" / "en_US", "default %s");
    write(root / "QORVCatalogues" / "de_DE", "deutsch %s");
    // From QORVCatalogues, the locale "../evil" would lead exactly here. The file exists so that
    // leaving the catalogue directory would show as "outside x" and not pass unnoticed as a
    // missing file.
    write(root / "evil", "outside %s");
    const char* old = std::getenv("QORV_ROOT");
    std::string saved = old ? old : "";
    ::setenv("QORV_ROOT", root.c_str(), 1);
    ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("UtikLocaleUserMessages.ctg"));

    UserMessageSet set("Utik Locale Set");
    UserMessage m(set, 0, 0, 1);
    m.AddParameter(UserMessageParameterForString("x"));
    struct Case {
        const char* locale;
        const char* expected;
    };
    // There is no directory for fr_FR, so it stands for a well-formed locale without texts.
    const Case cases[] = {
        {"en_US", "default x"},   {"de_DE", "deutsch x"},      {"fr_FR", "default x"},
        {"../evil", "default x"}, {"../../evil", "default x"},
    };
    for (const Case& c : cases) {
        // One message is composed in changing locales in a row, which also shows that a text
        // remembered for en_US is not handed out for de_DE.
        EXPECT_EQ(m.GetText(UserMessageLocale(c.locale)), c.expected) << c.locale;
    }
    if (old)
        ::setenv("QORV_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("QORV_ROOT");
    fs::remove_all(root);
}
