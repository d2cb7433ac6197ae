/*
 * Checks that a file is replaced whole or not at all, using real files in a temporary folder. A
 * test hands Begin a target, writes to the path NewName gives, and ends with Commit, Discard or
 * the destructor; it then looks at the target and lists the folder, so a left-over new file shows
 * up. Begin and Commit give 1 on success and 0 on a refusal, with the cause in Reason. Steps that
 * need another user or a signal run in a forked child, which reports by the way it ends.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pvx26tools/zrfilereplace.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Sorted because a directory walk has no set order. Dot files are listed too, so a left-over such
// as ".t.exp.new4711-0" cannot go unnoticed.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The stream closes on return, so the whole text is in the file before the caller goes on to
// Commit. An existing file is emptied and rewritten in place, which keeps its mode and owner.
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
        // The new file stands beside its target: a rename can move a file into place only within
        // one file system.
        EXPECT_EQ(fs::path(file.NewName()).parent_path(), dir.path());
        Write(file.NewName(), "whole\n");
        EXPECT_FALSE(fs::exists(target));
        // Zero forbids replacing. It succeeds here because nothing stands at the target yet; the
        // second commit below finds a file there and has to pass 1.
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

// Three ways to end without success share one target. Each object lives in its own scope, so its
// destructor has run before the content and the folder are checked at the end.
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
    // The kind is judged behind links: "toplain" counts as regular because "plain" is, and
    // "tofolder" is refused like the folder itself.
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
    // Taken after the set-up, to show that a refused Begin neither adds a new file nor removes
    // anything.
    const std::vector<std::string> before = Names(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_EQ(ZRExamineFileTarget(dir.file(c.name), &reason), c.kind);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Only the refused kinds go on to Begin. "nodir/x" examines as absent and yet cannot be
        // begun, which the end of the test checks.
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

// The target is absent at Begin and a folder at Commit, so Commit has to examine it again instead
// of relying on what Begin saw.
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
    // The object is still in scope here, so it is the failed Commit that took the new file away,
    // not the destructor.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"late"});
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640 gives
// 0640. A failed stat marks the test as failed and returns 0 from the zeroed struct.
mode_t ModeOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
    return st.st_mode & 07777;
}

TEST(FileReplacementTest, TheReplacedFileKeepsItsPermissionBits) {
    TempDir dir;
    // The umask belongs to the whole process. It is fixed here so that the last check has a known
    // answer: 0666 without the bits of 022 is 0644.
    const mode_t oldMask = ::umask(022);
    // 0444 has to stay last: the Write at the start of another pass would need to open the
    // read-only target, which only root could do.
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0755}, mode_t{0444}}) {
        SCOPED_TRACE(mode);
        const std::string target = dir.file("keep.exp");
        Write(target, "old\n");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ZRFileReplacement file;
        ASSERT_EQ(file.Begin(target), 1) << file.Reason();
        // While it is written the new file is its owner's alone.
        EXPECT_EQ(ModeOf(file.NewName()), mode_t{0600});
        Write(file.NewName(), "new\n");
        ASSERT_EQ(file.Commit(1), 1) << file.Reason();
        EXPECT_EQ(ModeOf(target), mode);
        EXPECT_EQ(ReadAll(target), "new\n");
    }
    // Bits changed while the new file was written are the ones kept.
    const std::string target = dir.file("keep.exp");
    ZRFileReplacement file;
    ASSERT_EQ(file.Begin(target), 1);
    // At Begin the target still has 0444 from the last pass of the loop. The result must be 0600,
    // so the bits have to be read at Commit.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(file.Commit(1), 1);
    EXPECT_EQ(ModeOf(target), mode_t{0600});
    // A file that did not exist gets what the umask gives a new file.
    ZRFileReplacement fresh;
    ASSERT_EQ(fresh.Begin(dir.file("fresh.exp")), 1);
    ASSERT_EQ(fresh.Commit(0), 1);
    EXPECT_EQ(ModeOf(dir.file("fresh.exp")), mode_t{0644});
    ::umask(oldMask);
}

struct Owner {
    uid_t uid;
    gid_t gid;
    bool operator==(const Owner& other) const { return uid == other.uid && gid == other.gid; }
};

Owner OwnerOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
    return Owner{st.st_uid, st.st_gid};
}

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as "uid:gid" instead of
// raw bytes.
void PrintTo(const Owner& owner, std::ostream* out) { *out << owner.uid << ":" << owner.gid; }

// Replaces `target` with "new\n": 0 when it was replaced, else 1.
int Replace(const std::string& target) {
    // Plain results instead of assertions, because this also runs in a forked child: there the
    // return value becomes the exit status, while a failed assertion would not reach the parent.
    ZRFileReplacement file;
    if (file.Begin(target) != 1) return 1;
    Write(file.NewName(), "new\n");
    return file.Commit(1) == 1 ? 0 : 1;
}

// Whoever could read the old file reads the new one: root keeps any owner and group (and the set-id
// bits, which a change of owner clears); another user keeps the group where it is one of theirs.
TEST(FileReplacementTest, TheReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    const group* users = ::getgrnam("users");
    // The two groups must differ, or the cases below could not tell a kept group from the user's
    // own one.
    if (nobody == nullptr || users == nullptr || nobody->pw_gid == users->gr_gid) {
        GTEST_SKIP() << "needs the user nobody and the group users";
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t ownGroup = nobody->pw_gid;
    const gid_t otherGroup = users->gr_gid;
    TempDir dir;
    // A folder the other user may write in.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    fs::create_directory(dir.path() / "shared");
    // chmod is not cut by the umask, as the mode of a created folder is. Replacing by name needs
    // write permission on the folder rather than on the old file.
    ASSERT_EQ(::chmod((dir.path() / "shared").c_str(), 0777), 0);
    const std::string target = dir.file("shared/out.exp");

    // Root, as the one who replaces: owner, group and bits as they were.
    for (const mode_t mode : {mode_t{0640}, mode_t{06750}}) {
        SCOPED_TRACE(mode);
        Write(target, "old\n");
        ASSERT_EQ(::chown(target.c_str(), uid, ownGroup), 0);
        // This must follow chown, which clears the set-id bits: 06750 set first would be left as
        // 0750.
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_EQ(Replace(target), 0);
        EXPECT_EQ(OwnerOf(target), (Owner{uid, ownGroup}));
        EXPECT_EQ(ModeOf(target), mode);
        EXPECT_EQ(ReadAll(target), "new\n");
    }

    // The other user, in its own group and in "users", replaces files of root's.
    const struct {
        gid_t group;   // of the old file, owned by root
        Owner expect;  // of the new file
    } cases[] = {
        {otherGroup, {uid, otherGroup}},  // a group of theirs is kept
        {0, {uid, ownGroup}},             // a group not theirs cannot be
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        Write(target, "old\n");
        ASSERT_EQ(::chown(target.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
        // A child does this part because giving up root with setuid cannot be taken back, and the
        // test still needs root afterwards.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const gid_t groups[] = {ownGroup, otherGroup};
            // The order matters: changing groups needs root, so setuid comes last. After it the
            // process could no longer drop root's groups.
            if (::setgroups(2, groups) != 0 || ::setgid(ownGroup) != 0 || ::setuid(uid) != 0) ::_exit(2);
            struct stat st {};
            // Status 3 tells the parent that the path to the temporary folder is closed to this
            // user. That says nothing about the replacement, so the test is skipped, while 1 and 2
            // make it fail.
            if (::stat(target.c_str(), &st) != 0) ::_exit(3);
            ::_exit(Replace(target));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the temporary folder is out of the other user's reach";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(OwnerOf(target), c.expect);
        EXPECT_EQ(ModeOf(target), mode_t{0666});
        EXPECT_EQ(ReadAll(target), "new\n");
    }
    EXPECT_EQ(Names(dir.path() / "shared"), std::vector<std::string>{"out.exp"});
}

TEST(FileReplacementTest, ALinkLeadsToTheFileThatIsReplaced) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    fs::create_directories(dir.path() / "links");
    const std::string real = dir.file("real/rules.exp");
    Write(real, "old\n");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // A chain of two links, the first relative.
    fs::create_symlink("../real/rules.exp", dir.path() / "links" / "middle");
    // The chain runs from links/rules.exp over links/middle to ../real/rules.exp, which is read
    // from the folder holding the link and so means real/rules.exp.
    fs::create_symlink(dir.path() / "links" / "middle", dir.path() / "links" / "rules.exp");
    const std::string link = dir.file("links/rules.exp");
    ZRFileReplacement file;
    ASSERT_EQ(file.Begin(link), 1) << file.Reason();
    EXPECT_EQ(fs::path(file.NewName()).parent_path(), dir.path() / "real");
    Write(file.NewName(), "new\n");
    // Without replace the file behind the link counts as existing.
    ZRFileReplacement refused;
    // Two replacements of one file are open at once here. They need different new names, and the
    // refused one may remove only its own, or the commit of the other below would have nothing to
    // put in place.
    ASSERT_EQ(refused.Begin(link), 1);
    EXPECT_EQ(refused.Commit(0), 0);
    ASSERT_EQ(file.Commit(1), 1) << file.Reason();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "links" / "middle"));
    EXPECT_EQ(ReadAll(real), "new\n");
    EXPECT_EQ(ModeOf(real), mode_t{0600});
    EXPECT_EQ(Names(dir.path() / "real"), std::vector<std::string>{"rules.exp"});
    EXPECT_EQ(Names(dir.path() / "links"), (std::vector<std::string>{"middle", "rules.exp"}));
}

// A pid that no process has: a child that has ended and been reaped.
pid_t EndedPid() {
    // The wait is needed: a child that has ended but was not reaped still holds its pid and would
    // look alive to a check with kill.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(FileReplacementTest, NewFilesOfEndedRunsAreRemovedByTheNextRun) {
    TempDir dir;
    const std::string target = dir.file("t.exp");
    Write(target, "old\n");
    const std::string ended = std::to_string(EndedPid());
    const std::string living = std::to_string(::getppid());
    // The name is a dot, the target's name, ".new", a pid, "-" and a number, so pid 4711 gives
    // ".t.exp.new4711-17". The kept names each break this pattern in one place, or carry the pid
    // of the living parent process.
    const std::vector<std::string> removed = {".t.exp.new" + ended + "-0", ".t.exp.new" + ended + "-17"};
    const std::vector<std::string> kept = {
        ".t.exp.new" + living + "-0",   // a run that still goes on
        ".u.exp.new" + ended + "-0",    // another target's
        ".t.exp.new" + ended + "-",     // not a name the replacement makes
        ".t.exp.new" + ended + "-1x",
        ".t.exp.new-1",
        "t.exp.new" + ended + "-0",
    };
    for (const std::string& name : removed) Write(dir.file(name), "rule data");
    for (const std::string& name : kept) Write(dir.file(name), "rule data");
    // Only regular files go.
    fs::create_directory(dir.path() / (".t.exp.new" + ended + "-5"));
    // The link leads to a regular file, so a clean-up that followed links would take it for one of
    // its own.
    fs::create_symlink(target, dir.path() / (".t.exp.new" + ended + "-6"));

    ZRFileReplacement file;
    ASSERT_EQ(file.Begin(target), 1) << file.Reason();
    Write(file.NewName(), "new\n");
    ASSERT_EQ(file.Commit(1), 1);
    for (const std::string& name : removed) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / (".t.exp.new" + ended + "-5")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / (".t.exp.new" + ended + "-6")));
    EXPECT_EQ(ReadAll(target), "new\n");
}

// A child that begins a replacement and is then ended by the signal: the new file goes, the target
// stays, and the child ends by the signal, as without the handler.
TEST(FileReplacementTest, ASignalRemovesTheNewFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string target = dir.file("sig.exp");
        Write(target, "old\n");
        // The pipe tells the parent when the new file exists and is written; a signal sent earlier
        // could arrive before Begin.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            ZRFileReplacement file;
            if (file.Begin(target) != 1) ::_exit(2);
            Write(file.NewName(), "half of the rules");
            if (::write(ready[1], "x", 1) != 1) ::_exit(4);
            // pause returns once a handler has run, so the loop leaves the signal as the only way
            // for the child to end.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        // The parent has closed its own write end, so a child that fails early makes read return 0
        // and the test fails instead of waiting forever.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(Names(dir.path()).size(), 2u);
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Ending by the signal itself is what a shell or a parent process looks for; a handler
        // that cleaned up and called exit would fail here.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"sig.exp"});
        EXPECT_EQ(ReadAll(target), "old\n");
    }
    // An ignored signal stays ignored: the child goes on and commits.
    TempDir dir;
    const std::string target = dir.file("hup.exp");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGHUP, SIG_IGN);
        // Begin runs after SIGHUP was set to be ignored, so it has to notice that and leave the
        // setting alone. Otherwise the raise would end the child and the status would not be 0.
        ZRFileReplacement file;
        if (file.Begin(target) != 1) ::_exit(2);
        Write(file.NewName(), "whole\n");
        ::raise(SIGHUP);
        ::_exit(file.Commit(0) == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(target), "whole\n");
}

}  // namespace
