#include <gtest/gtest.h>
#include <pvx26tools/zrfilereplace.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testenv.h"

namespace {

namespace fs = std::filesystem;
using qorv::testing::TempDir;

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Write(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(FileReplacementTest, NewContentAppearsOnlyOnCommit) {
    TempDir dir;
    const std::string target = dir.file("out.exp");
    {
        ZRFileReplacement file;
        ASSERT_EQ(file.Begin(target), 1) << file.Reason();
        EXPECT_EQ(fs::path(file.NewName()).parent_path(), dir.path());
        Write(file.NewName(), "whole\n");
        EXPECT_FALSE(fs::exists(target));
        ASSERT_EQ(file.Commit(0), 1) << file.Reason();
        EXPECT_FALSE(file.Active());
    }
    EXPECT_EQ(ReadAll(target), "whole\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.exp"});

    // Replacing a regular file.
    ZRFileReplacement again;
    ASSERT_EQ(again.Begin(target), 1);
    Write(again.NewName(), "second\n");
    ASSERT_EQ(again.Commit(1), 1);
    EXPECT_EQ(ReadAll(target), "second\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.exp"});
}

TEST(FileReplacementTest, AFailedWriterLeavesTheOldFileAndNothingElse) {
    TempDir dir;
    const std::string target = dir.file("keep.exp");
    Write(target, "old content\n");
    {
        ZRFileReplacement discarded;
        ASSERT_EQ(discarded.Begin(target), 1);
        Write(discarded.NewName(), "half");
        discarded.Discard();
    }
    {
        // Dropped without a commit.
        ZRFileReplacement dropped;
        ASSERT_EQ(dropped.Begin(target), 1);
        Write(dropped.NewName(), "half");
    }
    {
        // Without replace an existing target stays, and the new file goes.
        ZRFileReplacement refused;
        ASSERT_EQ(refused.Begin(target), 1);
        Write(refused.NewName(), "new");
        EXPECT_EQ(refused.Commit(0), 0);
        EXPECT_NE(refused.Reason().find("exists"), std::string::npos) << refused.Reason();
    }
    EXPECT_EQ(ReadAll(target), "old content\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"keep.exp"});
}

TEST(FileReplacementTest, OnlyRegularFilesAreReplaced) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    Write(dir.file("plain"), "x");
    fs::create_symlink(dir.path() / "plain", dir.path() / "toplain");
    fs::create_symlink(dir.path() / "folder", dir.path() / "tofolder");
    fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
    struct Case {
        const char* name;
        ZRFileTarget kind;
        const char* reason;
    };
    const Case cases[] = {
        {"absent", ZRFileTarget::Absent, ""},
        {"plain", ZRFileTarget::Regular, ""},
        {"toplain", ZRFileTarget::Regular, ""},
        {"folder", ZRFileTarget::Other, "a directory"},
        {"tofolder", ZRFileTarget::Other, "a directory"},
        {"pipe", ZRFileTarget::Other, "a pipe"},
        {"dangling", ZRFileTarget::Other, "leads to no file"},
        {"nodir/x", ZRFileTarget::Absent, ""},
    };
    const std::vector<std::string> before = Names(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(ZRExamineFileTarget(dir.file(c.name), &reason), c.kind);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        if (c.kind != ZRFileTarget::Other) continue;
        ZRFileReplacement file;
        EXPECT_EQ(file.Begin(dir.file(c.name)), 0);
        EXPECT_NE(file.Reason().find(c.reason), std::string::npos) << file.Reason();
        EXPECT_FALSE(file.Active());
    }
    EXPECT_EQ(Names(dir.path()), before);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe"));

    // A directory that does not exist gives the system's reason.
    ZRFileReplacement nowhere;
    EXPECT_EQ(nowhere.Begin(dir.file("nodir/x")), 0);
    EXPECT_NE(nowhere.Reason().find("No such file"), std::string::npos) << nowhere.Reason();
}

TEST(FileReplacementTest, ATargetThatBecameADirectoryIsNotReplaced) {
    TempDir dir;
    const std::string target = dir.file("late");
    ZRFileReplacement file;
    ASSERT_EQ(file.Begin(target), 1);
    Write(file.NewName(), "x");
    fs::create_directory(target);
    EXPECT_EQ(file.Commit(1), 0);
    EXPECT_NE(file.Reason().find("a directory"), std::string::npos) << file.Reason();
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"late"});
}

}  // namespace
