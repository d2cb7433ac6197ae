/*
 * Tests the catalogue linter both on the shipped message catalogues and on small ones written to a
 * temporary directory. The shipped files must give no issue; the made-up or altered copies carry
 * known faults, and the tests check the number of issues, their place and their wording. Most
 * made-up cases pass explicit tables of parameters or used indexes, while the tests on shipped
 * texts rely on the linter's defaults. FormatIssues turns the list into text, so a failed count
 * shows what was found.
 */
#include "testing/cataloguelint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/testenv.h"

using qorv::testing::FormatIssues;
using qorv::testing::LintCatalogues;
using qorv::testing::LintIssue;

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() == ".ctg") files.push_back(e.path().string());
    }
    // directory_iterator gives no fixed order; sorting makes the linter see the files in the same
    // order on every run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CatalogueLint, TheShippedAndTestCataloguesPass) {
    const std::vector<std::string> shipped = FilesIn(std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US");
    // Without this, a wrong directory or extension could let the lint pass with no file looked at.
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ("", FormatIssues(LintCatalogues(shipped)));
    const std::vector<std::string> test = FilesIn(std::string(QORV_SOURCE_ROOT) + "/platform/utik21/tests/catalogue/en_US");
    ASSERT_FALSE(test.empty());
    EXPECT_EQ("", FormatIssues(LintCatalogues(test)));
}

TEST(CatalogueLint, StructuralFaultsNameTheFileAndLine) {
    qorv::testing::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* what;
    } cases[] = {
        {"noblank.ctg", "@set S\n1 ok\n2text\n", 3, "no blank after the message index"},
        {"big.ctg", "@set S\n# note\n65536 too big\n", 3, "above 65535"},
        {"noset.ctg", "1 before any set\n@set S\n", 1, "before any @set"},
        {"twice.ctg", "@set S\n1 a\n\n1 b\n", 4, "given twice (first on line 2)"},
        {"percent.ctg", "@set S\n1 rate %x here\n", 2, "%x"},
        {"trailing.ctg", "@set S\n1 ends in %\n", 2, "printed raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.write(c.name, c.text);
        // The empty parameter table leaves these invented messages with no expected conversions,
        // so only the planted fault is reported.
        std::vector<LintIssue> issues = LintCatalogues({file}, {});
        // The count must be asserted, not just expected, because issues[0] is read next.
        ASSERT_EQ(1u, issues.size()) << FormatIssues(issues);
        EXPECT_EQ(file, issues[0].file);
        EXPECT_EQ(c.line, issues[0].line);
        EXPECT_NE(std::string::npos, issues[0].what.find(c.what)) << issues[0].what;
    }
    // %%, %s, %d and %ld are the filler's own.
    EXPECT_TRUE(LintCatalogues({dir.write("fine.ctg", "@set S\n1 100%% of %s, %d and %ld\n")}, {}).empty());
}

TEST(CatalogueLint, OneSetInTwoFilesMustNotDrift) {
    qorv::testing::TempDir dir;
    const std::string a = dir.write("a.ctg", "@set Shared\n1 same\n2 first text\n3 only here\n");
    const std::string b = dir.write("b.ctg", "# other\n@set Shared\n1 same\n2 other text\n");
    std::vector<LintIssue> issues = LintCatalogues({a, b}, {});
    ASSERT_EQ(2u, issues.size()) << FormatIssues(issues);
    EXPECT_EQ(b, issues[0].file);
    EXPECT_EQ(4, issues[0].line);
    EXPECT_NE(std::string::npos, issues[0].what.find("differs from " + a + " line 3"));
    EXPECT_EQ(b, issues[1].file);
    EXPECT_NE(std::string::npos, issues[1].what.find("index 3 of \"Shared\" is missing"));
}

TEST(CatalogueLint, ConversionsMatchTheParametersTheCodePasses) {
    qorv::testing::TempDir dir;
    // One letter stands for each parameter, in order: "ssds" is text, text, number, text.
    const qorv::testing::ParameterKinds kinds = {{{"S", 1}, "ssds"}, {{"S", 2}, "ssds"}, {{"S", 3}, "ssds"},
                                                 {{"S", 4}, "ssds"}};
    const std::string file = dir.write("k.ctg",
                                       "@set S\n"
                                       "1 %s: %s (errno %d: %s)\n"
                                       "2 %s: %s (errno %d: %s) %s\n"
                                       "3 %s: %s (errno %d)\n"
                                       "4 %d: %s (errno %d: %s)\n"
                                       "5 not in the table %s %s\n");
    // Message n is on line n + 1, after the @set line. Message 1 fits "ssds"; 2 has five
    // conversions and 3 has three, against four parameters; 4 has the right count but starts with
    // %d where a text is passed. Message 5 has no entry in the table and is not compared.
    std::vector<LintIssue> issues = LintCatalogues({file}, kinds);
    ASSERT_EQ(3u, issues.size()) << FormatIssues(issues);
    EXPECT_EQ(3, issues[0].line);
    EXPECT_EQ("5 conversions for 4 parameters", issues[0].what);
    EXPECT_EQ(4, issues[1].line);
    EXPECT_EQ("3 conversions for 4 parameters", issues[1].what);
    EXPECT_EQ(5, issues[2].line);
    EXPECT_NE(std::string::npos, issues[2].what.find("the code passes a text"));
}

// A conversion added to a shipped message the code passes a fixed number of parameters to is found.
TEST(CatalogueLint, AConversionAddedToAToolsMessageIsFound) {
    qorv::testing::TempDir dir;
    struct Case {
        const char* file;
        const char* index;
    };
    for (const Case& c : {Case{"FmtportUserMessages.ctg", "2706"}, Case{"ZRAddDatefmtUserMessages.ctg", "21"}}) {
        SCOPED_TRACE(c.file);
        std::ifstream in(std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US/" + c.file);
        ASSERT_TRUE(in);
        std::string text, line;
        int changed = 0;
        while (std::getline(in, line)) {
            // The blank after the index keeps "21" from matching a message such as 210.
            if (line.rfind(std::string(c.index) + " ", 0) == 0) {
                line += " %s";
                ++changed;
            }
            text += line + "\n";
        }
        // Shows that exactly one message was altered. If the index were gone from the shipped
        // file, the test would stop here instead of linting an unchanged copy.
        ASSERT_EQ(1, changed);
        // The copy keeps the shipped file name, and no table is passed, so the message is compared
        // with the linter's own parameter table.
        std::vector<LintIssue> issues = LintCatalogues({dir.write(c.file, text)});
        ASSERT_EQ(1u, issues.size()) << FormatIssues(issues);
        EXPECT_NE(std::string::npos, issues[0].what.find("conversions for")) << issues[0].what;
    }
}

}  // namespace

namespace {

TEST(CatalogueLint, AnIndexTheCodeWritesMustHaveAText) {
    qorv::testing::TempDir dir;
    const qorv::testing::UsedIndexes used = {{"S", {1, 2, 7}}, {"Elsewhere", {1}}};
    const std::string file = dir.write("a.ctg", "@set S\n1 one\n2 two\n");
    // The code uses 1, 2 and 7 of S, and the file holds texts for 1 and 2, which leaves 7 to
    // report. The second file below adds that text and the issue goes away.
    std::vector<LintIssue> issues = LintCatalogues({file}, {}, used);
    // A set no file of the group holds is some other group's concern.
    ASSERT_EQ(1u, issues.size()) << FormatIssues(issues);
    EXPECT_EQ(file, issues[0].file);
    EXPECT_EQ("index 7 of \"S\" is written by the code but has no text", issues[0].what);
    EXPECT_TRUE(LintCatalogues({dir.write("b.ctg", "@set S\n1 one\n2 two\n7 seven\n")}, {}, used).empty());
}

// Each text the rules import writes without a code of its own, taken out of the shipped catalogue,
// is found missing.
TEST(CatalogueLint, TheRulesImportTextsAreAllThere) {
    const std::string shipped =
        std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US/ZRRulesDefinitionApiUserMessages.ctg";
    // The untouched catalogue has to pass first, so that the single issue found in each round
    // below comes from the dropped line.
    EXPECT_EQ("", FormatIssues(LintCatalogues({shipped})));
    qorv::testing::TempDir dir;
    for (const char* index : {"369", "370", "371", "372", "373", "374", "375", "407"}) {
        SCOPED_TRACE(index);
        // The shipped file is read afresh for each index, so every copy lacks one message only;
        // the copy of the round before is overwritten.
        std::ifstream in(shipped);
        ASSERT_TRUE(in);
        std::string text, line;
        int dropped = 0;
        while (std::getline(in, line)) {
            if (line.rfind(std::string(index) + " ", 0) == 0) {
                ++dropped;
                continue;
            }
            text += line + "\n";
        }
        // Guards against an index that is not in the file, or is there twice, before the lint
        // result is judged.
        ASSERT_EQ(1, dropped);
        const std::vector<LintIssue> issues = LintCatalogues({dir.write("ZRRulesDefinitionApiUserMessages.ctg", text)});
        ASSERT_EQ(1u, issues.size()) << FormatIssues(issues);
        EXPECT_EQ("index " + std::string(index) + " of \"Rmgr Message Set\" is written by the code but has no text",
                  issues[0].what);
    }
}

}  // namespace
