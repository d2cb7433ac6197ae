/*
 * Checks how plug-in libraries are found by bare name along QORV_PLUGIN_PATH, and what is logged
 * when that fails. The fixture sets the path and gives each test its own manager; one test builds
 * directories with broken libraries and points the path at them. Tests of the log capture the
 * records in a list, copy their texts out and clear the list before checking them, so that
 * expected errors do not travel on.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "utik21/utik21.h"

using namespace QORV::UTIK;

namespace {

class SharedLibraryTest : public ::testing::Test {
  protected:
    // The path starts with a directory that does not exist and an empty entry, so a successful
    // load also shows that the search goes on past both.
    void SetUp() override { ::setenv("QORV_PLUGIN_PATH", "/nonexistent-dir::" UTIK_TEST_PLUGIN_DIR, 1); }
    void TearDown() override { ::unsetenv("QORV_PLUGIN_PATH"); }
    SharedLibraryManager m_manager;
};

}  // namespace

TEST_F(SharedLibraryTest, LoadsByBareNameOnce) {
    SharedLibrary* lib = m_manager.AddName("UtikTestPlugin");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(m_manager.AddName("UtikTestPlugin"), lib);
    // The Windows suffix is dropped before the search, so this name leads to the library already
    // loaded and gives the same pointer.
    EXPECT_EQ(m_manager.AddName("UtikTestPlugin.dll"), lib);  // the same file
    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(lib->FindFunction("utik_test_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib->FindFunction("utik_test_plugin_missing"), nullptr);
    EXPECT_EQ(lib->FindFunction(nullptr), nullptr);
}

TEST_F(SharedLibraryTest, RefusesPathsAndUnknownNames) {
    // The second name is the full path of a library that does exist, so its refusal comes from the
    // form of the name and not from a failed search. The last is well formed but matches no file.
    const char* refused[] = {"../plugins/UtikTestPlugin",
                             UTIK_TEST_PLUGIN_DIR "/libUtikTestPlugin.so",
                             "sub/UtikTestPlugin",
                             "..",
                             "a\\b",
                             "",
                             nullptr,
                             "NoSuchUtikPlugin"};
    for (const char* name : refused) EXPECT_EQ(m_manager.AddName(name), nullptr) << (name ? name : "null");
    EXPECT_TRUE(SharedLibraryManager::CandidateFileNames("x/../y").empty());
    // The order counts: the name with the lib prefix is tried before the plain one. The suffix is
    // recognised in capitals too.
    const std::vector<std::string> expected = {"libFoo.so", "Foo.so"};
    EXPECT_EQ(SharedLibraryManager::CandidateFileNames("Foo.DLL"), expected);
    EXPECT_EQ(SharedLibraryManager::CandidateFileNames("Foo"), expected);
}

TEST_F(SharedLibraryTest, NotFoundWithoutThePluginPath) {
    ::unsetenv("QORV_PLUGIN_PATH");
    // The fixture's manager has loaded nothing yet, so no earlier result can answer for the
    // missing path.
    EXPECT_EQ(m_manager.AddName("UtikTestPlugin"), nullptr);
}

namespace {

namespace fs = std::filesystem;

// The texts of the records a scope captured.
std::vector<std::string> Texts(const MessageListLog& list) {
    std::vector<std::string> texts;
    for (const LogMessage& record : list) texts.push_back(record.GetText());
    return texts;
}

}  // namespace

// A file of the name that is found but does not load ends the search, and the loader's reason is
// logged; a good library of the same name later on the path is not taken in its place.
TEST_F(SharedLibraryTest, AFileThatDoesNotLoadIsReportedAndEndsTheSearch) {
    const fs::path root = fs::temp_directory_path() / ("utik21-sharedlibrary-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path good = fs::path(UTIK_TEST_PLUGIN_DIR) / "libUtikTestPlugin.so";
    // Garbage is turned down on reading the file header; Unresolved is a proper library that fails
    // when its missing symbol has to be bound.
    enum class First { Garbage, Unresolved };
    struct Case {
        const char* label;
        First first;
        bool goodLater;
        const char* reason;  // part of the loader's text
    } cases[] = {
        {"garbage first, good later", First::Garbage, true, "invalid ELF header"},
        {"garbage alone", First::Garbage, false, "invalid ELF header"},
        {"unresolved symbol, good later", First::Unresolved, true, "utik_test_symbol_defined_nowhere"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cases get their own directories, 0, 1 and 2 under the root, so no file of one case can
        // be found by another.
        const fs::path dir = root / std::to_string(n++);
        fs::create_directories(dir / "first");
        fs::create_directories(dir / "later");
        if (c.first == First::Garbage) {
            // The temporary stream closes at the end of the statement, so the file is complete
            // before loading. With 200 bytes it exceeds the 64 of a 64-bit ELF header, and the
            // loader complains of the header instead of a short file.
            std::ofstream(dir / "first" / "libFlaky.so") << std::string(200, 'x');  // longer than a header
        } else {
            fs::copy_file(UTIK_TEST_UNRESOLVED_PLUGIN, dir / "first" / "libFlaky.so");
        }
        if (c.goodLater) fs::copy_file(good, dir / "later" / "libFlaky.so");
        ::setenv("QORV_PLUGIN_PATH", ((dir / "first").string() + ":" + (dir / "later").string()).c_str(), 1);

        // A new manager in each round, so nothing remembered from an earlier case can decide this
        // one.
        SharedLibraryManager manager;
        MessageListLog list;
        LogMessageCapture capture(list);
        ScopeLogger scope(capture);
        EXPECT_EQ(manager.AddName("Flaky"), nullptr);
        const std::vector<std::string> texts = Texts(list);
        // The size is tested first, since begin() of an empty list must not be dereferenced.
        const bool isError = list.size() == 1 && list.begin()->IsError();
        // Stands before the assertion, which leaves the test on failure and would skip the
        // clearing.
        list.Clear();  // expected: not passed on to the log
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find((dir / "first" / "libFlaky.so").string()), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(c.reason), std::string::npos) << texts[0];
        EXPECT_TRUE(isError);
    }
    fs::remove_all(root);
}

TEST_F(SharedLibraryTest, ANameThatGivesNoLibraryIsReported) {
    MessageListLog list;
    LogMessageCapture capture(list);
    ScopeLogger scope(capture);
    EXPECT_EQ(m_manager.AddName("NoSuchUtikPlugin"), nullptr);
    EXPECT_EQ(m_manager.AddName("../UtikTestPlugin"), nullptr);
    EXPECT_NE(m_manager.AddName("UtikTestPlugin"), nullptr);
    const std::vector<std::string> texts = Texts(list);
    list.Clear();
    // Three calls but two records: the successful load in between the checks adds none. The first
    // text names a file that was looked for, the second the refused name as it was given.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("libNoSuchUtikPlugin.so"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("../UtikTestPlugin"), std::string::npos) << texts[1];
}
