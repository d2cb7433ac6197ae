// An import that meets another import holding the database: it says once that it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fiekit.h"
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
    const std::string waiting = "Waiting for another import on this database to finish";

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

}  // namespace
