// The files a run works from are never its outputs, and an export killed by a signal leaves nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/fmtportworkspace.h"
#include "testing/sessionsconf.h"

namespace {

namespace fs = std::filesystem;
using fiekit::ReadFile;
using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::FmtportRun;
using qorv::testing::SessionsConfEntry;
using qorv::testing::TempDir;

class FmtportOutputsTest : public fiekit::RunTest {
  protected:
    // The console lines of an output refused for the file it would land on.
    static std::string Refused(const std::string& output, const std::string& what) {
        return "\n" + Text(ZRF_MSG_CANNOT_OPEN, output) + Text(ZRF_MSG_FOR_WRITING) +
               " (it is another file of this run: " + what + " \"";
    }
    TempDir m_keyDir;
};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportOutputsTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qorv::testing::backendParamName);

// An export named like the database (however), a companion of it, the sessions.conf, the password
// file it names or the key file ends the run before anything is written; those files are as they were
// and no export is left.
TEST_P(FmtportOutputsTest, AnExportIsNeverAFileOfTheRun) {
    const std::string key = m_keyDir.write("export.key", std::string(64, 'a') + "\n");
    struct Naming {
        std::string name;
        std::string what;
    };
    // On PostgreSQL the entry names libpq's password file too.
    TempDir secrets;
    std::string conf = ws().sessionsConf();
    std::vector<Naming> namings = {{key, "the key file"}};
    std::vector<std::string> watched = {key};
    if (!sqlite()) {
        SessionsConfEntry entry;
        entry.section = "fmtport";
        entry.driver = "postgresql";
        entry.conninfo = ws().databaseA().location();
        entry.passfile = secrets.write("pgpass", "*:*:*:*:unused\n");
        fs::permissions(entry.passfile, fs::perms::owner_read | fs::perms::owner_write);
        conf = qorv::testing::writeSessionsConf(secrets.path().string(), {entry});
        namings.push_back({entry.passfile, "the password file"});
        watched.push_back(entry.passfile);
    }
    namings.insert(namings.begin(), {conf, "the configuration"});
    watched.push_back(conf);
    if (sqlite()) {
        const fs::path file = ws().databaseA().location();
        fs::create_directory(file.parent_path() / "x");
        fs::create_symlink(file, ws().file("db.link"));
        fs::create_hard_link(file, file.parent_path() / "hard.sqlite");
        const std::vector<Naming> database = {
            {file.string(), "the database"},
            {(file.parent_path() / "x" / ".." / file.filename()).string(), "the database"},
            {"db.link", "the database"},
            {(file.parent_path() / "hard.sqlite").string(), "the database"},
            {file.string() + "-wal", "a companion of the database"},
            {file.string() + "-journal", "a companion of the database"},
        };
        namings.insert(namings.begin(), database.begin(), database.end());
        watched.push_back(file.string());
    }
    std::vector<std::string> before;
    for (const std::string& name : watched) before.push_back(ReadFile(name));
    for (const Naming& n : namings) {
        SCOPED_TRACE(n.name);
        clean();
        const FmtportRun run =
            ws().run({"-e", n.name}, "", {{"QORV_EXPORT_KEY_FILE", key}, {"QORV_SESSION_CONFIG", conf}});
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_EQ(0u, run.err.rfind(Refused(n.name, n.what), 0)) << run.err;
        EXPECT_NE(std::string::npos, log().find(n.name + ": it is another file of this run")) << log();
        for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(before[i], ReadFile(watched[i])) << watched[i];
    }
    EXPECT_FALSE(fs::exists(ws().databaseA().location() + "-journal"));
}

// The log and the error file, which the program names itself, are no exception: a database named like
// them is left byte for byte, and one not there yet is not made.
TEST_P(FmtportOutputsTest, TheLogAndTheErrorFileAreNeverTheDatabase) {
    if (!sqlite()) GTEST_SKIP() << "a PostgreSQL database is no file";
    ws().write("in.exp", "F!5.2!23!encode_type,ISO-8859-1!\n");
    TempDir confDir;
    for (const char* name : {"Fmtport.log", "Fmtport.err"}) {
        SCOPED_TRACE(name);
        clean();
        SessionsConfEntry entry;
        entry.section = "fmtport";
        entry.driver = "sqlite";
        entry.database = ws().file(name);
        fs::copy_file(ws().databaseA().location(), ws().file(name), fs::copy_options::overwrite_existing);
        const std::string bytes = ReadFile(ws().file(name));
        const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), {entry});
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-i", "in.exp", "-4"}, std::vector<std::string>{"-t", "in.exp"}}) {
            const FmtportRun run = ws().run(args, "", {{"QORV_SESSION_CONFIG", conf}});
            EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
            EXPECT_EQ(0u, run.err.rfind(Refused(name, "the database"), 0)) << run.err;
            EXPECT_EQ(bytes, ReadFile(ws().file(name)));
        }
        // A refused command line leaves it as well.
        const FmtportRun refused = ws().run({"-i", "in.exp", "-o", "-g"}, "", {{"QORV_SESSION_CONFIG", conf}});
        EXPECT_EQ(1, refused.exitStatus);
        EXPECT_EQ(bytes, ReadFile(ws().file(name)));

        fs::remove(ws().file(name));
        entry.create = true;
        const std::string create = qorv::testing::writeSessionsConf(confDir.path().string(), {entry});
        const FmtportRun run = ws().run({"-i", "in.exp", "-4"}, "", {{"QORV_SESSION_CONFIG", create}});
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_EQ(0u, run.err.rfind(Refused(name, "the database"), 0)) << run.err;
        EXPECT_FALSE(fs::exists(ws().file(name)));
    }
}

// A file read by the run that is also its log or its error file (by any name) ends the run before
// either is opened for writing: the input is left byte for byte.
TEST_P(FmtportOutputsTest, TheLogAndTheErrorFileAreNeverTheInput) {
    const std::string bytes = "F!5.2!23!encode_type,ISO-8859-1!\n";
    struct Case {
        std::string input;
        std::string output;  // the output it would be
    };
    const std::vector<Case> cases = {{"Fmtport.log", "Fmtport.log"},
                                     {"./Fmtport.log", "Fmtport.log"},
                                     {"Fmtport.err", "Fmtport.err"},
                                     {"x/../Fmtport.err", "Fmtport.err"}};
    fs::create_directory(ws().file("x"));
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-i", c.input, "-4"}, std::vector<std::string>{"-t", c.input}}) {
            SCOPED_TRACE(args[0] + " " + c.input);
            clean();
            ws().write(c.output, bytes);
            const FmtportRun run = ws().run(args);
            EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
            const std::string refused = "\n" + Text(ZRF_MSG_CANNOT_OPEN, c.output) + Text(ZRF_MSG_FOR_WRITING) +
                                        " (it is the input of this run)";
            EXPECT_EQ(0u, run.err.rfind(refused, 0)) << run.err;
            EXPECT_EQ(bytes, ReadFile(ws().file(c.output)));
            fs::remove(ws().file(c.output));
        }
    }
}

// SIGINT, SIGTERM and SIGHUP during an export remove its new file. The export is held after its new
// file was made by a header file that is a pipe with a writer that never writes.
TEST_P(FmtportOutputsTest, ASignalDuringAnExportLeavesNoFile) {
    ASSERT_EQ(0, ::mkfifo(ws().file("head.fifo").c_str(), 0600));
    auto newFiles = [this] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(ws().dir())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".out.exp.new", 0) == 0) names.push_back(name);
        }
        return names;
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int writer = ::open(ws().file("head.fifo").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_LE(0, writer);
        qorv::testing::BackgroundProgram program(ws().spec({"-e", "out.exp", "-Q", "head.fifo"}));
        ASSERT_TRUE(program.started());
        // The bound only turns a hang into a failure.
        bool begun = false;
        for (int i = 0; i < 12000 && !begun; ++i) {
            begun = !newFiles().empty();
            if (!begun) ::usleep(10000);
        }
        ASSERT_TRUE(begun) << program.errorSoFar();
        ASSERT_TRUE(program.signal(signal));
        const qorv::testing::ProgramResult r = program.wait();
        ::close(writer);
        EXPECT_EQ(signal, r.signal) << r.exitStatus << r.err;
        EXPECT_TRUE(newFiles().empty());
        EXPECT_FALSE(fs::exists(ws().file("out.exp")));
    }
}

}  // namespace
