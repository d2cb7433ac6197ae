#include <gtest/gtest.h>

#include <cstdlib>

#include "utik21/utik21.h"

using namespace QORV::UTIK;

namespace {

class SharedLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("QORV_PLUGIN_PATH", "/nonexistent-dir::" UTIK_TEST_PLUGIN_DIR, 1); }
    void TearDown() override { ::unsetenv("QORV_PLUGIN_PATH"); }
    SharedLibraryManager m_manager;
};

}  // namespace

TEST_F(SharedLibraryTest, LoadsByBareNameOnce) {
    SharedLibrary* lib = m_manager.AddName("UtikTestPlugin");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(m_manager.AddName("UtikTestPlugin"), lib);
    EXPECT_EQ(m_manager.AddName("UtikTestPlugin.dll"), lib);  // the same file
    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(lib->FindFunction("utik_test_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib->FindFunction("utik_test_plugin_missing"), nullptr);
    EXPECT_EQ(lib->FindFunction(nullptr), nullptr);
}

TEST_F(SharedLibraryTest, RefusesPathsAndUnknownNames) {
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
    const std::vector<std::string> expected = {"libFoo.so", "Foo.so"};
    EXPECT_EQ(SharedLibraryManager::CandidateFileNames("Foo.DLL"), expected);
    EXPECT_EQ(SharedLibraryManager::CandidateFileNames("Foo"), expected);
}

TEST_F(SharedLibraryTest, NotFoundWithoutThePluginPath) {
    ::unsetenv("QORV_PLUGIN_PATH");
    EXPECT_EQ(m_manager.AddName("UtikTestPlugin"), nullptr);
}
