// An import that meets another import holding the database: it says once that it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fiekit.h"
#include "permcapi/permcapi.h"
#include "pvx26base/zrwriterlock.h"
#include "testing/fmtportfull.h"
#include "testing/fmtportworkspace.h"
#include "testing/lockwait.h"
#include "testing/programrunner.h"

namespace {

using qorv::testing::Backend;

class FmtportWaitTest : public fiekit::RunTest {
  protected:
    // The run in a folder of its own (working folder, log and error file), so that two runs at once
    // keep their files apart.
    qorv::testing::ProgramSpec inFolderOfItsOwn(const std::vector<std::string>& args, const std::string& sub) {
        const std::filesystem::path dir = std::filesystem::path(ws().dir()) / sub;
        std::filesystem::create_directory(dir);
        qorv::testing::ProgramSpec spec = ws().spec(args);
        spec.cwd = dir.string();
        for (auto& [name, value] : spec.env)
            if (name == "QORV_LOG_DIR") value = dir.string();
        return spec;
    }
};
QORV_DB_TEST_BACKENDS(FmtportWaitTest);

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// An interactive import with -T waiting at a conflict question holds the database's writers: another
// import says once on its console that it waits. On PostgreSQL it goes on once the question is
// answered; on SQLite it gives up at the busy timeout, having said so.
TEST_P(FmtportWaitTest, AnImportThatWaitsForAnInteractiveOneSaysSoOnce) {
    const std::string head = "F!5.2!23!encode_type,ISO-8859-1!\n";
    ASSERT_EQ(0, ws().run({"-i", ws().write("base.exp", head + "F!4.0!5!WAIT_A,First!\n"), "-g"}).exitStatus)
        << log();
    const std::string changed = ws().write("changed.exp", head + "F!4.0!5!WAIT_A,Second!\n");
    const std::string other = ws().write("other.exp", head + "F!4.0!5!WAIT_B,Other!\nF!4.0!5!WAIT_C,Other!\n");
    const std::string waiting = "Waiting for another import or owner change on this database to finish";

    qorv::testing::TerminalProgram asking(inFolderOfItsOwn({"-i", changed, "-n", "-T"}, "asking"));
    ASSERT_TRUE(asking.started()) << asking.startError();
    ASSERT_TRUE(asking.waitFor("[O/I/R]")) << asking.shown();
    qorv::testing::BackgroundProgram second(inFolderOfItsOwn({"-i", other, "-g"}, "second"));
    qorv::testing::ProgramResult r;
    if (GetParam() == Backend::PostgreSQL) {
        std::unique_ptr<ZRSesDBBase> observer = ws().openAsOwner(ws().databaseA());
        std::string why;
        ASSERT_TRUE(qorv::testing::waitUntilBlockedOnALock(*observer, second, &why)) << why;
        // The message is out before the wait; it may take its reader a moment to show it.
        for (int i = 0; i < 6000 && Occurrences(second.outputSoFar(), waiting) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(1u, Occurrences(second.outputSoFar(), waiting));
        ASSERT_TRUE(asking.type("I\n"));
        r = second.wait();
        EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    } else {
        r = second.wait();
        EXPECT_NE(0, r.exitStatus) << r.out << r.err;
        ASSERT_TRUE(asking.type("I\n"));
    }
    EXPECT_FALSE(r.timedOut);
    // Once for the run, though each of its records begins a transaction of its own.
    EXPECT_EQ(1u, Occurrences(r.out, waiting)) << r.out;
    EXPECT_FALSE(asking.wait().timedOut);
}

// With a second user that the program may hand components to (a login role on PostgreSQL).
class FmtportTwoImportsTest : public FmtportWaitTest {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = qorv::testing::FmtportWorkspace::create(GetParam(), GetParam(), FMTPORT_PATH, &why);
        if (!m_ws && GetParam() == Backend::PostgreSQL) GTEST_SKIP() << why;
        ASSERT_TRUE(m_ws) << why;
    }
};
QORV_DB_TEST_BACKENDS(FmtportTwoImportsTest);

// The update and owner rights held on a field, "name:UO" sorted by name.
std::string FieldRights(ZRSesDBBase& session, const std::string& field) {
    return qorv::testing::heldRights(session, qorv::testing::permComponent(field.c_str(), qorv::testing::kPermField))
        .value_or("<unreadable>");
}

// Two imports of the same permission records at once, which hand fields to another user: whichever
// applies them first, the other finds the rights as the file has them, and neither fails a record.
// On PostgreSQL both are held at the writers' lock until both wait, so that both start their records
// before either has applied them; on SQLite they run side by side.
TEST_P(FmtportTwoImportsTest, TwoImportsOfTheSamePermissionRecordsBothSucceed) {
    const std::string owner = ws().ownerName(), other = ws().otherName();
    ASSERT_FALSE(other.empty());
    const std::vector<std::string> fields = {"RACE_A", "RACE_B", "RACE_C"};
    const std::string head = "F!5.2!23!encode_type,ISO-8859-1!\n";
    std::string made = head, perms = head;
    for (const std::string& f : fields) {
        made += "F!4.0!5!" + f + ",Race!\n";
        perms += "F!5.0.1!21!" + f + ",0,5!" + other + ",UO!" + owner + ",U!\n";
    }
    ASSERT_EQ(0, ws().run({"-i", ws().write("made.exp", made), "-g"}).exitStatus) << log();
    const std::string path = ws().write("perms.exp", perms);
    const std::string expected =
        owner < other ? owner + ":U " + other + ":UO" : other + ":UO " + owner + ":U";

    std::unique_ptr<ZRSesDBBase> observer = ws().openAsOwner(ws().databaseA());
    ASSERT_TRUE(observer);
    std::unique_ptr<ZRSesDBBase> holder;
    if (GetParam() == Backend::PostgreSQL) {
        holder = ws().openAsOwner(ws().databaseA());
        ASSERT_TRUE(holder);
        ASSERT_EQ(1, zr::db::beginDefinitionWriter(*holder));
    }
    qorv::testing::BackgroundProgram one(inFolderOfItsOwn({"-i", path, "-4"}, "one"));
    qorv::testing::BackgroundProgram two(inFolderOfItsOwn({"-i", path, "-4"}, "two"));
    ASSERT_TRUE(one.started() && two.started());
    if (holder) {
        std::string why;
        const bool waited = qorv::testing::waitUntilBlockedOnLocks(*observer, {&one, &two}, 2, &why);
        ASSERT_EQ(1, holder->commitTransaction());
        ASSERT_TRUE(waited) << why;
    }
    for (auto* run : {&one, &two}) {
        const std::string dir = run == &one ? "one" : "two";
        const qorv::testing::ProgramResult r = run->wait();
        ASSERT_FALSE(r.timedOut) << dir;
        EXPECT_EQ(0, r.exitStatus) << dir << ": " << r.out << r.err << ws().read(dir + "/Fmtport.log");
        EXPECT_EQ("", ws().read(dir + "/Fmtport.err")) << dir;
    }
    for (const std::string& f : fields) EXPECT_EQ(expected, FieldRights(*observer, f)) << f;
}

}  // namespace
