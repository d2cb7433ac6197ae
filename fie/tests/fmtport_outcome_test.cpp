// How a run ends and says so: the closing console line, conflicts left without an answer, a database
// that refuses writes, an error file left by a killed run, and an owner the database does not know.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/dbfixture.h"
#include "testing/exportrecords.h"
#include "testing/fmtportworkspace.h"
#include "testing/programrunner.h"
#include "testing/sessionsconf.h"
#include "testing/testenv.h"
#include "testing/testusers.h"
#include "utik21/i18n.h"
#include "tools/common/tests/unreadabledb.h"

namespace {

using fiekit::StatusLine;
using fiekit::Text;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A status text as the closing line quotes it: the status's own text, then its detail.
std::string Failure(int32_t status, const std::string& tail = "") {
    return Text(ZRFStatusIndex(status)) + tail;
}

class FmtportOutcomeTest : public fiekit::SQLiteRunTest {
  protected:
    // Imports into B under the fail policy and tidies up.
    void loadB(const std::string& text) {
        ws().write("load.exp", text);
        const FmtportRun run = ws().run({"-i", "load.exp", "-s", "target", "-4"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        std::remove(ws().file("load.exp").c_str());
        clean();
    }
    std::string commentB(const char* field) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryText(*session, "SELECT FLD_COMMENT FROM ZRF_FLD WHERE FLD_NAME = ?", {field});
    }
    int32_t fieldsB(const char* like) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE ?", {like});
    }
};

TEST_F(FmtportOutcomeTest, AFailedExportNamesItsFirstFailureAndNoErrorFileThatIsNotThere) {
    // A name the database does not hold is said as such, never as a read that failed.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-e", "x.exp", "-m", "NOPE"}, {"-e", "x.exp", "-k", "1", "NOPE", "0"}}) {
        SCOPED_TRACE(args[2]);
        clean();
        const FmtportRun run = ws().run(args);
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_NE(std::string::npos,
                  run.out.find(Text(ZRF_MSG_FAILED_SEE_LOG, Failure(ZRF_NO_SUCH_FORMAT, " (NOPE)"), "Fmtport.log")))
            << run.out;
        EXPECT_EQ(std::string::npos, run.out.find(Text(ZRFStatusIndex(-4201)))) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("Fmtport.err")) << run.out;
        EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
        EXPECT_FALSE(std::filesystem::exists(ws().file("x.exp")));
    }
}

// A read of the format that the database refuses is a failed read, with the database's reason.
TEST_F(FmtportOutcomeTest, AFormatReadTheDatabaseRefusesSaysItFailedAndWhy) {
    loadB("F!4.0!1!SOME_FMT,0,0!1,0,1,NONE!0!\n");
    {
        auto session = ws().databaseB().openSession();
        ASSERT_LE(0, qorv::testing::exec(*session, "DROP TABLE ZRF_FLAT_FMT"));
    }
    const FmtportRun run = ws().run({"-e", "x.exp", "-s", "target", "-m", "SOME_FMT"});
    EXPECT_EQ(1, run.exitStatus) << run.out;
    EXPECT_TRUE(logged(-4201)) << messageLog();
    EXPECT_NE(std::string::npos, run.out.find(Failure(-4201, " (-2604)"))) << run.out;
    EXPECT_NE(std::string::npos, log().find("ZRF_FLAT_FMT")) << log();
    EXPECT_EQ(std::string::npos, log().find(Text(ZRFStatusIndex(ZRF_NO_SUCH_FORMAT)))) << log();
}

TEST_F(FmtportOutcomeTest, AFailedImportNamesItsFirstFailureAndTheErrorFile) {
    loadB("F!4.0!5!A,stored!\n");
    ws().write("in.exp", "F!4.0!5!Z,new!\nF!4.0!5!A,changed!\n");
    const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_NE(std::string::npos,
              run.out.find(Text(ZRF_MSG_FAILED_SEE_FILES, Failure(-4006), "Fmtport.log", "Fmtport.err")))
        << run.out;
    EXPECT_EQ("F!4.0!5!A,changed!\n", ws().read("Fmtport.err"));
}

// A conflict resolved at the prompt is no failure of the run: the closing line names the later one.
TEST_F(FmtportOutcomeTest, AResolvedConflictIsNotTheFirstFailure) {
    loadB("F!4.0!5!A,stored!\nF!4.0!5!B,stored!\n");
    ws().write("in.exp", "F!4.0!5!A,changed!\nF!4.0!5!B,changed!\n");
    const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target"}, "o\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("changed", commentB("A"));
    EXPECT_EQ("stored", commentB("B"));
    EXPECT_NE(std::string::npos,
              run.out.find(Text(ZRF_MSG_FAILED_SEE_FILES, Failure(-4006), "Fmtport.log", "Fmtport.err")))
        << run.out;
    EXPECT_EQ("F!4.0!5!B,changed!\n", ws().read("Fmtport.err"));
}

// The input ends at the prompt: that conflict and every later one keep the database's copy without
// another question, each is logged and copied to the error file, and the run fails.
TEST_F(FmtportOutcomeTest, TheEndOfTheInputAtThePromptSkipsEveryConflictLeft) {
    loadB("F!4.0!5!A,stored!\nF!4.0!5!B,stored!\nF!4.0!5!C,stored!\n");
    const std::string file = "F!4.0!5!A,changed!\nF!4.0!5!B,changed!\nF!4.0!5!N,new!\nF!4.0!5!C,changed!\n";
    ws().write("in.exp", file);
    for (const char* input : {"", "i\n"}) {
        SCOPED_TRACE(input);
        clean();
        const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target"}, input);
        EXPECT_EQ(1, run.exitStatus) << run.out << log();
        EXPECT_EQ(std::string(input).empty() ? 1u : 2u, Count(run.out, Text(ZRF_MSG_ASK_ACTION))) << run.out;
        EXPECT_EQ(0u, Count(run.out, Text(ZRF_MSG_ASK_AGAIN))) << run.out;
        EXPECT_EQ(1u, Count(run.out, Text(ZRF_MSG_INPUT_ENDED))) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find(Text(ZRF_MSG_SUCCESS))) << run.out;
        for (const char* name : {"A", "B", "C"}) EXPECT_EQ("stored", commentB(name)) << name;
        EXPECT_EQ("new", commentB("N"));
        const bool answered = !std::string(input).empty();
        EXPECT_EQ(answered ? 2u : 3u, Count(log(), Text(ZRF_MSG_UNANSWERED_KEPT))) << log();
        EXPECT_EQ(answered ? "F!4.0!5!B,changed!\nF!4.0!5!C,changed!\n"
                           : "F!4.0!5!A,changed!\nF!4.0!5!B,changed!\nF!4.0!5!C,changed!\n",
                  ws().read("Fmtport.err"));
        // N was created; remove it for the next round.
        auto session = ws().databaseB().openSession();
        ASSERT_LE(0, qorv::testing::exec(*session, "DELETE FROM ZRF_FLD WHERE FLD_NAME = 'N'"));
    }
}

// A database that takes no writes: its own text, one record only, nothing stored, and a failure.
// The file is write-protected in a write-protected directory; the program runs as a user no mode bit
// exempts (root is, so it runs as nobody then).
TEST_F(FmtportOutcomeTest, ARefusedWriteSaysWhyAndStopsTheImport) {
    loadB("F!4.0!5!A,stored!\n");
    ws().write("in.exp", "F!4.0!5!X,one!\nF!4.0!5!Y,two!\nF!4.0!5!Z,three!\n");
    ws().databaseB().closeSession();
    const std::filesystem::path file = ws().databaseB().location();
    qorv::testing::TempDir confDir;
    qorv::testing::SessionsConfEntry e;
    e.section = "target";
    e.driver = "sqlite";
    e.database = file.string();
    e.user = ws().ownerName();
    const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), {e});
    namespace fs = std::filesystem;
    fs::permissions(confDir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(conf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(ws().dir(), fs::perms::all);
    fs::permissions(ws().file("in.exp"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string before = fiekit::ReadFile(file.string());

    qorv::testing::ProgramSpec spec =
        ws().spec({"-i", "in.exp", "-s", "target", "-4"}, "", {{"QORV_SESSION_CONFIG", conf}});
    if (geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root without setpriv";
        spec.args.insert(spec.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", spec.path});
        spec.path = "/usr/bin/setpriv";
    }
    const qorv::testing::ProgramResult run = qorv::testing::RunProgram(spec);
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err << run.startError;
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find(StatusLine(-4230, " (-2604) (attempt to write a readonly database)")))
        << text;
    EXPECT_EQ(1u, Count(text, Text(ZRF_MSG_STATUS_START))) << text;
    EXPECT_EQ("F!4.0!5!X,one!\n", ws().read("Fmtport.err"));
    EXPECT_NE(std::string::npos, run.out.find("attempt to write a readonly database")) << run.out;
    // Where it stopped and what the stop left unread is said: Y and Z, from the second line on.
    const std::string stopped =
        Text(ZRF_MSG_STOPPED_AT_WRITE, 1,
             Failure(-4230, " (-2604) (attempt to write a readonly database)")) + "\n" +
        Text(ZRF_MSG_UNREAD_RECORDS, 2, 2) + "\n";
    EXPECT_NE(std::string::npos, run.out.find("\n" + stopped)) << run.out;
    EXPECT_NE(std::string::npos, text.find(stopped)) << text;
    // Nothing was stored before it.
    EXPECT_EQ(std::string::npos, run.out.find(Text(ZRF_MSG_STORED_BEFORE, 1))) << run.out;
    EXPECT_EQ(before, fiekit::ReadFile(file.string()));
    EXPECT_EQ(1, fieldsB("_"));
}

// A stored literal whose length passes its value cannot be read by name: the log says so, and does
// not speak of a renamed literal.
TEST_F(FmtportOutcomeTest, AnUnreadableLiteralExportedByNameIsSaidToBeUnreadable) {
    loadB("F!5.2.1!7!LIT,abc,3!1!\n");
    {
        auto session = ws().databaseB().openSession();
        ASSERT_LE(0, qorv::testing::exec(*session, "UPDATE ZRF_LITRL SET LITRL_LEN = 200 WHERE LITRL_NAME = 'LIT'"));
    }
    const FmtportRun run = ws().run({"-e", "x.exp", "-k", "7", "LIT", "0", "-s", "target"});
    EXPECT_EQ(1, run.exitStatus) << run.out;
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find("Status: The literal cannot be read from the database (-2607)")) << text;
    EXPECT_EQ(std::string::npos, text.find("renamed")) << text;
}

// A PostgreSQL database that takes no writes refuses the first id drawn (on the session's counter
// connection) and every write after it: the run says why in the database's words, stops at the first
// record and fails. The same for a user with the right to read only.
class FmtportServerRefusalTest : public fiekit::RunTest {};
QORV_DB_TEST_BACKENDS(FmtportServerRefusalTest);

TEST_P(FmtportServerRefusalTest, ARefusedWriteSaysWhyAndStopsTheImport) {
    if (sqlite()) GTEST_SKIP() << "a read-only SQLite file is FmtportOutcomeTest's";
    ws().write("in.exp", "F!4.0!5!X,one!\nF!4.0!5!Y,two!\nF!4.0!5!Z,three!\n");
    auto session = ws().databaseB().openSession();
    const std::string name = ws().databaseB().name();
    struct Case {
        const char* state;
        std::string before, after;
    };
    const std::string role = qorv::testing::TestUsers::freshRoleName("reader");
    qorv::testing::TempDir confDir;
    const std::vector<Case> cases = {
        {"25006: ", "ALTER DATABASE \"" + name + "\" SET default_transaction_read_only = on",
         "ALTER DATABASE \"" + name + "\" RESET default_transaction_read_only"},
        {"42501: ",
         "DO $$BEGIN CREATE ROLE \"" + role + "\" LOGIN; EXECUTE 'GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"" +
             role + "\"'; END$$",
         "DO $$BEGIN EXECUTE 'DROP OWNED BY \"" + role + "\"'; DROP ROLE \"" + role + "\"; END$$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        clean();
        ASSERT_GE(qorv::testing::exec(*session, c.before.c_str()), 0) << qorv::testing::lastError(*session);
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        if (std::string(c.state) == "42501: ") {
            std::vector<qorv::testing::SessionsConfEntry> entries;
            for (const char* section : {"fmtport", "target"}) {
                qorv::testing::SessionsConfEntry e;
                e.section = section;
                e.driver = "postgresql";
                e.conninfo = ws().databaseB().location();
                e.user = role;
                entries.push_back(e);
            }
            env.emplace_back("QORV_SESSION_CONFIG", qorv::testing::writeSessionsConf(confDir.path().string(), entries));
        }
        const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target", "-4"}, "", env);
        EXPECT_GE(qorv::testing::exec(*session, c.after.c_str()), 0) << qorv::testing::lastError(*session);
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err << log();
        const std::string text = log();
        EXPECT_NE(std::string::npos, text.find(c.state)) << text;
        EXPECT_EQ(std::string::npos, text.find("(-2605)")) << text;
        EXPECT_EQ(1u, Count(text, Text(ZRF_MSG_STATUS_START))) << text;
        EXPECT_EQ("F!4.0!5!X,one!\n", ws().read("Fmtport.err"));
        EXPECT_NE(std::string::npos, run.out.find(c.state)) << run.out;
        EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME IN ('X', 'Y', 'Z')"));
    }
}

// The session user of a run, other than the workspace's owner: a PostgreSQL login role with the given
// table rights, or on SQLite the `user` of the configuration, with a database file that cannot be
// written when the user may only read. Runs of the program then go through spec(), which drops to an
// unprivileged user where a root process would write a read-only file all the same.
class FmtportSessionUserTest : public fiekit::RunTest {
  protected:
    // The refusal of an import by a user whose name no participant holds.
    static constexpr uint32_t kUserCannotOwn = 3280;
    // ... or whose name the encoding in use cannot hold.
    static constexpr uint32_t kUserNameUnheld = 3281;

    void TearDown() override { actAsOwner(); }
    // Back to the owner: the file writable again, the role gone.
    void actAsOwner() {
        if (m_readOnlyFile) {
            namespace fs = std::filesystem;
            const fs::path file = ws().databaseB().location();
            fs::permissions(file.parent_path(), fs::perms::owner_all);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            m_readOnlyFile = false;
        }
        if (!m_role.empty() && m_admin) {
            qorv::testing::exec(*m_admin, ("DO $$BEGIN EXECUTE 'DROP OWNED BY \"" + m_role + "\"'; DROP ROLE \"" +
                                           m_role + "\"; END$$").c_str());
        }
        m_role.clear();
        m_admin.reset();
    }
    static std::string randomTag() {
        std::random_device rd;
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
        return buf;
    }
    // Acts as `name` from here on; `readOnly`: the user may only read B. `confName`, when given, is the
    // name as the configuration gives it (a PostgreSQL role logs in with the server's bytes).
    void actAs(const std::string& name, bool readOnly, const std::string& confName = "", bool utf8Role = false) {
        qorv::testing::SessionsConfEntry e;
        e.section = "target";
        if (sqlite()) {
            ws().databaseB().closeSession();
            e.driver = "sqlite";
            e.database = ws().databaseB().location();
            e.user = confName.empty() ? name : confName;
        } else {
            {
                // A role named in letters ISO-8859-1 lacks is made through a UTF-8 session.
                using QORV::UTIK::I18NEncoding;
                const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
                if (utf8Role) I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("UTF-8"));
                m_admin = ws().databaseB().openSession();
                I18NEncoding::SetDefaultContext(before);
            }
            ASSERT_TRUE(m_admin);
            m_role = name;
            const std::string rights = readOnly ? "SELECT" : "ALL";
            ASSERT_GE(qorv::testing::exec(*m_admin, ("DO $$BEGIN CREATE ROLE \"" + name + "\" LOGIN; EXECUTE 'GRANT " +
                                                     rights + " ON ALL TABLES IN SCHEMA public TO \"" + name +
                                                     "\"'; END$$").c_str()),
                      0)
                << qorv::testing::lastError(*m_admin);
            e.driver = "postgresql";
            e.conninfo = ws().databaseB().location();
            e.user = confName.empty() ? name : confName;
        }
        m_conf = qorv::testing::writeSessionsConf(m_confDir.path().string(), {e});
        if (!sqlite() || !readOnly) return;
        namespace fs = std::filesystem;
        const fs::path file = ws().databaseB().location();
        fs::permissions(m_confDir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(m_conf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(ws().dir(), fs::perms::all);
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
        m_readOnlyFile = true;
    }
    qorv::testing::ProgramResult runAs(const std::vector<std::string>& args, const char* encoding = nullptr) {
        qorv::testing::ProgramSpec spec = ws().spec(args, "", {{"QORV_SESSION_CONFIG", m_conf}});
        if (encoding != nullptr) spec.env.push_back({"SYSTEM_ENCODING_OVERRIDE", std::string(encoding)});
        if (m_readOnlyFile && geteuid() == 0) {
            spec.args.insert(spec.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", spec.path});
            spec.path = "/usr/bin/setpriv";
        }
        return qorv::testing::RunProgram(spec);
    }
    // The permission tables and their counters, as the owner reads them.
    std::string permissionRows() {
        auto session = ws().openAsOwner(ws().databaseB());
        return qorv::testing::queryText(*session, "SELECT COUNT(*) FROM ZR_PARTICIPANT") + "/" +
               qorv::testing::queryText(*session, "SELECT COUNT(*) FROM ZR_PERMISSION_LIST") + "/" +
               qorv::testing::queryText(*session, "SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'PARTICIPANT_ID'") +
               "/" + qorv::testing::queryText(*session, "SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'GRANT_ID'");
    }
    int32_t fieldsB(const std::string& name) {
        auto session = ws().openAsOwner(ws().databaseB());
        return qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME = ?", {name});
    }

    std::unique_ptr<ZRSesDBBase> m_admin;
    std::string m_role;
    qorv::testing::TempDir m_confDir;
    std::string m_conf;
    bool m_readOnlyFile = false;
};
QORV_DB_TEST_BACKENDS(FmtportSessionUserTest);

// A user who may only read exports, checks, lists and summarises what the owner stored, each with
// exit 0, an export equal to the owner's, and nothing written: no participant, no id drawn.
TEST_P(FmtportSessionUserTest, AUserWhoMayOnlyReadExportsChecksAndListsAndWritesNothing) {
    if (sqlite() && geteuid() == 0 && !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "running as root without setpriv";
    ws().write("load.exp", "F!4.0!5!A,stored!\nF!4.0!1!SOME_FMT,0,0!1,0,1,NONE!0!\n");
    FmtportRun loaded = ws().run({"-i", "load.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, loaded.exitStatus) << loaded.out << log();
    const FmtportRun owner = ws().run({"-e", "owner.exp", "-s", "target"});
    ASSERT_EQ(0, owner.exitStatus) << owner.out << log();
    const FmtportRun ownerFormat = ws().run({"-e", "owner_fmt.exp", "-s", "target", "-m", "SOME_FMT"});
    ASSERT_EQ(0, ownerFormat.exitStatus) << ownerFormat.out << log();
    const std::string before = permissionRows();
    clean();

    actAs("qa" + randomTag() + "_reader", true);
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        std::vector<std::string> args;
        const char* exported;
        const char* ownerExport;
    } runs[] = {
        {{"-e", "reader.exp", "-s", "target"}, "reader.exp", "owner.exp"},
        {{"-e", "reader_fmt.exp", "-s", "target", "-m", "SOME_FMT"}, "reader_fmt.exp", "owner_fmt.exp"},
        {{"-I", "owner.exp", "-s", "target"}, nullptr, nullptr},
        {{"-t", "owner.exp", "-s", "target"}, nullptr, nullptr},
        {{"-u", "owner.exp", "-s", "target"}, nullptr, nullptr},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        const qorv::testing::ProgramResult run = runAs(r.args);
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err << run.startError << log();
        EXPECT_EQ(std::string::npos, run.out.find("refused")) << run.out;
        if (r.exported != nullptr) {
            EXPECT_EQ(exportRecords(ws().read(r.ownerExport)), exportRecords(ws().read(r.exported)));
        }
    }
    actAsOwner();
    EXPECT_EQ(before, permissionRows());
}

// A session user whose name is longer than a participant holds could own nothing an import stores:
// the import is refused before anything is stored, naming the user and the limit (also with -g,
// never as fields that cannot be read). 32 characters import, and so does a name of letters outside
// ASCII in either program encoding, also from a file of the other encoding, which the session reads
// the user's name in again: its participant is the user as it is. A name that the encoding in use
// (the program's, or the file's) cannot hold imports nothing, and the refusal names that name.
TEST_P(FmtportSessionUserTest, AnImportByAUserNameLongerThanAParticipantHoldsStoresNothingAndSaysWhy) {
    const std::map<std::string, std::string> files = {
        {"", "F!4.0!5!X,one!\n"},
        {"ISO-8859-1", "F!5.2!23!encode_type,ISO-8859-1!\nF!4.0!5!X,one!\n"},
        {"UTF-8", "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!X,one!\n"},
    };
    std::string latin, utf8;
    qorv::testing::tenAccentedLetters(&latin, &utf8);
    const std::string omega = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";
    const std::string omegaShown = "\\u03A9\\u03BC\\u03AD\\u03B3\\u03B1";
    constexpr size_t kOmega = 1;
    const struct {
        size_t length;  // of a name of "qa", a tag and "u"s; 0: the letters outside ASCII; kOmega: Greek
        const char* conflicts;
        const char* encoding;  // of the program
        const char* file;      // the encoding the file names; "": none
        bool postgresOnly;     // a SQLite user is given in the program's encoding, which may lack it
    } rows[] = {
        {33, "-4", nullptr, "", false},        {33, "-g", nullptr, "", false},
        {32, "-4", nullptr, "", false},        {32, "-g", nullptr, "", false},
        {0, "-g", nullptr, "", false},         {0, "-g", "UTF-8", "", false},
        {0, "-g", "UTF-8", "ISO-8859-1", false}, {0, "-4", nullptr, "UTF-8", false},
        {kOmega, "-g", nullptr, "", true},     {kOmega, "-g", "UTF-8", "ISO-8859-1", false},
        {kOmega, "-g", "UTF-8", "UTF-8", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.length) + " " + r.conflicts + " " + (r.encoding ? r.encoding : "default") +
                     " file " + r.file);
        if (r.postgresOnly && sqlite()) continue;
        actAsOwner();
        {
            auto owner = ws().openAsOwner(ws().databaseB());
            ASSERT_LE(0, qorv::testing::exec(*owner, "DELETE FROM ZRF_FLD WHERE FLD_NAME = 'X'"));
        }
        ws().write("in.exp", files.at(r.file));
        const std::string tag = "qa" + randomTag();
        // The name as this (ISO-8859-1) process reads it, and as the configuration gives it.
        std::string name = tag + std::string(r.length > tag.size() ? r.length - tag.size() : 0, 'u');
        std::string confName = name;
        const bool utf8Program = r.encoding != nullptr;
        if (r.length == 0) {
            name = latin + "_" + tag;
            confName = (!sqlite() || utf8Program ? utf8 : latin) + "_" + tag;
        }
        if (r.length == kOmega) {
            name = omega + "_" + tag;
            confName = name;
        }
        actAs(name, false, confName, r.length == kOmega);
        ASSERT_FALSE(HasFatalFailure());
        const std::string before = permissionRows();
        clean();
        const qorv::testing::ProgramResult run = runAs({"-i", "in.exp", "-s", "target", r.conflicts}, r.encoding);
        // The encoding the name is read in at the import: the file's, else the program's.
        const std::string reading = *r.file != '\0' ? r.file : utf8Program ? "UTF-8" : "ISO-8859-1";
        const bool refused = r.length == 33 || (r.length == kOmega && reading == "ISO-8859-1");
        const std::string said = r.length == kOmega ? Text(kUserNameUnheld, omegaShown + "_" + tag, reading)
                                                    : Text(kUserCannotOwn, name, 32, 32);
        EXPECT_EQ(std::string::npos, log().find("(-2605)")) << log();
        if (r.length == kOmega && sqlite() && !refused) {
            // The file B keeps ISO-8859-1 texts: the user can be no participant of it, and each component
            // fails naming the character.
            EXPECT_EQ(1, run.exitStatus) << run.out << log();
            EXPECT_NE(std::string::npos, log().find("has no counterpart in ISO-8859-1")) << log();
            EXPECT_EQ(0, fieldsB("X"));
            EXPECT_EQ(before, permissionRows());
        } else if (refused) {
            EXPECT_EQ(1, run.exitStatus) << run.out << log();
            EXPECT_NE(std::string::npos, run.out.find(said)) << run.out;
            EXPECT_NE(std::string::npos, log().find(said)) << log();
            EXPECT_EQ(0, fieldsB("X"));
            EXPECT_EQ(before, permissionRows());
        } else {
            EXPECT_EQ(0, run.exitStatus) << run.out << log();
            EXPECT_EQ(std::string::npos, run.out.find(said)) << run.out;
            EXPECT_EQ(1, fieldsB("X"));
            if (r.length == kOmega) continue;
            auto owner = ws().openAsOwner(ws().databaseB());
            EXPECT_EQ(1, qorv::testing::queryInt(*owner, "SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?",
                                                 {name}));
            // One participant for the user, which owns the field.
            EXPECT_EQ(1, qorv::testing::queryInt(
                             *owner,
                             "SELECT COUNT(*) FROM ZR_PERMISSION_LIST L JOIN ZR_PARTICIPANT P ON P.PARTICIPANT_ID = "
                             "L.PARTICIPANT_ID JOIN ZR_CMPNT_GRANT G ON G.GRANT_ID = L.GRANT_ID JOIN ZRF_FLD F ON "
                             "G.CMPNT_KEY = CAST(F.FLD_ID AS VARCHAR(20)) WHERE F.FLD_NAME = 'X' AND L.ATTR_NAME = 'Owner' "
                             "AND P.PARTICIPANT_NAME = ?",
                             {name}));
        }
    }
}

// A role of a LATIN1 database (made through it, so the server keeps its LATIN1 bytes) that loads the
// starter in a UTF-8 program, whose file is ISO-8859-1: the session reads the user's name again in the
// file's encoding, so every component is owned by one participant, the role as it is. In an
// ISO-8859-1 program the role then changes its own field and exports under its name. Ten letters and
// sixteen, the most a participant takes in two-byte letters.
TEST_P(FmtportSessionUserTest, ARoleOfALatin1DatabaseOwnsTheStarterUnderItsOwnNameInEveryProgramEncoding) {
    if (sqlite()) GTEST_SKIP() << "the SQLite files of either encoding are in the import's table of users";
    ws().write("starter.exp", qorv::testing::readWholeFile(qorv::testing::sourcePath("examples/starter.exp")));
    ws().write("change.exp", "F!5.2!23!encode_type,ISO-8859-1!\nF!4.0!5!AMOUNT,changed by its owner!\n");
    const std::string database = ws().databaseB().name() + "_l1";
    auto admin = ws().databaseB().openSession();
    ASSERT_TRUE(admin);
    const std::string conninfo = qorv::testing::testServerConninfo() + " dbname=" + database;
    for (const std::string& name : {std::string(10, '\xE9') + "_" + randomTag(), std::string(16, '\xE9')}) {
        SCOPED_TRACE(std::to_string(name.size()) + " letters and tag");
        ASSERT_LE(0, qorv::testing::exec(*admin, ("CREATE DATABASE " + database +
                                                  " TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'")
                                                     .c_str()))
            << qorv::testing::lastError(*admin);
        {
            zr::db::PostgresOptions install;
            install.install = true;
            auto latin1 = zr::db::openPostgres(conninfo, install);
            ASSERT_TRUE(latin1);
            // A role of the name a run cut short left behind.
            qorv::testing::exec(*latin1, ("DROP ROLE IF EXISTS \"" + name + "\"").c_str());
            ASSERT_LE(0, qorv::testing::exec(*latin1, ("DO $$BEGIN CREATE ROLE \"" + name +
                                                       "\" LOGIN; EXECUTE 'GRANT ALL ON ALL TABLES IN SCHEMA public TO \"" +
                                                       name + "\"'; END$$")
                                                          .c_str()))
                << qorv::testing::lastError(*latin1);
        }
        qorv::testing::SessionsConfEntry e;
        e.section = "target";
        e.driver = "postgresql";
        e.conninfo = conninfo;
        e.user = name;  // the server's bytes
        m_conf = qorv::testing::writeSessionsConf(m_confDir.path().string(), {e});
        clean();
        qorv::testing::ProgramResult run = runAs({"-i", "starter.exp", "-s", "target", "-g"}, "UTF-8");
        EXPECT_EQ(0, run.exitStatus) << run.out << log();
        {
            auto latin1 = zr::db::openPostgres(conninfo);
            ASSERT_TRUE(latin1);
            EXPECT_EQ(name + "/PUBLIC",
                      qorv::testing::queryText(*latin1, "SELECT STRING_AGG(PARTICIPANT_NAME, '/' ORDER BY PARTICIPANT_ID) "
                                                        "FROM ZR_PARTICIPANT"));
            EXPECT_EQ(35, qorv::testing::queryInt(*latin1, "SELECT CAST(COUNT(*) AS INTEGER) FROM ZR_CMPNT_GRANT"));
            EXPECT_EQ(35, qorv::testing::queryInt(
                              *latin1,
                              "SELECT CAST(COUNT(*) AS INTEGER) FROM ZR_PERMISSION_LIST L JOIN ZR_PARTICIPANT P ON "
                              "P.PARTICIPANT_ID = L.PARTICIPANT_ID WHERE L.ATTR_NAME = 'Owner' AND P.PARTICIPANT_NAME = ?",
                              {name}));
        }
        clean();
        run = runAs({"-i", "change.exp", "-s", "target", "-o"});
        EXPECT_EQ(0, run.exitStatus) << run.out << log();
        clean();
        std::filesystem::remove(ws().file("own.exp"));
        run = runAs({"-e", "own.exp", "-s", "target"});
        EXPECT_EQ(0, run.exitStatus) << run.out << log();
        EXPECT_NE(std::string::npos, ws().read("own.exp").find(Text(3041) + name + Text(3042))) << ws().read("own.exp");
        EXPECT_NE(std::string::npos, ws().read("own.exp").find("changed by its owner"));
        auto latin1 = zr::db::openPostgres(conninfo);
        ASSERT_TRUE(latin1);
        // Through the database that keeps the name's bytes.
        qorv::testing::exec(*latin1, ("DROP OWNED BY \"" + name + "\"").c_str());
        EXPECT_LE(0, qorv::testing::exec(*latin1, ("DROP ROLE \"" + name + "\"").c_str()));
        latin1.reset();
        EXPECT_LE(0, qorv::testing::exec(*admin, ("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").c_str()));
    }
}

// A killed run leaves its error file empty: the next run removes it and goes on. One with records
// still stops the run.
TEST_F(FmtportOutcomeTest, AnEmptyErrorFileLeftBehindIsRemoved) {
    loadB("F!4.0!5!A,stored!\n");
    ws().write("in.exp", "F!4.0!5!N,new!\n");
    for (const char* left : {"", "\n \n"}) {
        clean();
        ws().write("Fmtport.err", left);
        const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target", "-4"});
        EXPECT_EQ(0, run.exitStatus) << run.out << log();
        EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
        EXPECT_EQ("new", commentB("N"));
    }
    clean();
    ws().write("Fmtport.err", "");
    const FmtportRun exported = ws().run({"-e", "out.exp", "-k", "5", "A", "0", "-s", "target"});
    EXPECT_EQ(0, exported.exitStatus) << exported.out << log();
    EXPECT_EQ(2u, exportRecords(ws().read("out.exp")).size() - 1);

    clean();
    ws().write("Fmtport.err", "F!4.0!5!N,new!\n");
    const FmtportRun refused = ws().run({"-i", "in.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, refused.exitStatus);
    EXPECT_NE(std::string::npos, log().find(StatusLine(-4018))) << log();
    EXPECT_EQ("F!4.0!5!N,new!\n", ws().read("Fmtport.err"));
}

// A create that fails for a cause of its own, with no name taken (a parse control naming a delimiter
// literal that neither the database nor the file holds), keeps the kind's code but says the create's
// error and cause, never the empty read's. The next component is stored all the same.
TEST_F(FmtportOutcomeTest, ACreateThatFailsForACauseOfItsOwnSaysThatCause) {
    ws().write("in.exp",
               "F!5.2!2!PC_X,0,1,Ascii_Numeric,0,,1,NONE,NO_SUCH_LITERAL,0,1,0,0,0,1,NONE,\\x00,NONE,0,0,0,1,NONE,0,"
               "101,!0!\nF!4.0!5!AFTER,stored!\n");
    const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target", "-g"});
    EXPECT_EQ(1, run.exitStatus) << run.out << log();
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find(StatusLine(-4213, " (-2605) (" + Text(3282) + ")"))) << text;
    EXPECT_EQ("stored", commentB("AFTER"));
}

// An owner the database does not know fails the permission record with a result line naming both.
TEST_F(FmtportOutcomeTest, AnUnknownOwnerIsNamedInTheLog) {
    ws().write("in.exp", "F!4.0!5!X,c!\nF!5.0.1!21!X,0,5!ghost_owner,UO!\n");
    const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, run.exitStatus);
    const std::string text = log();
    const size_t status = text.find(StatusLine(-4028, " (ghost_owner)"));
    ASSERT_NE(std::string::npos, status) << text;
    EXPECT_NE(std::string::npos, text.rfind(Text(ZRF_MSG_OWNED_COMPONENT, "Permission", "X"), status)) << text;
}

// Export by name on both back ends: a name the database does not hold is said as such, for every kind
// -k takes, and a read the database refuses says it failed and why. Either way the run fails and
// the log it points at holds the reason.
class FmtportNotHeldTest : public fiekit::RunTest {};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportNotHeldTest,
                         ::testing::Values(qorv::testing::Backend::SQLite, qorv::testing::Backend::PostgreSQL),
                         qorv::testing::backendParamName);

TEST_P(FmtportNotHeldTest, ANameTheDatabaseDoesNotHoldIsSaidAsSuchForEveryKind) {
    ws().write("map.exp", "F!5.2!23!encode_type,ISO-8859-1!\nF!5.0.1!18!M1,1,d!0!\n");
    ASSERT_EQ(0, ws().run({"-i", "map.exp", "-4"}).exitStatus) << log();
    const struct {
        const char* kind;
        const char* name;
        const char* version;
        int32_t status;
        std::string detail;
    } rows[] = {
        {"1", "NOPE", "0", ZRF_NO_SUCH_FORMAT, " (NOPE)"},
        {"2", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Parse Control: NOPE)"},
        {"5", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Field: NOPE)"},
        {"6", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (User-Defined Type: NOPE)"},
        {"7", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Literal: NOPE)"},
        {"8", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Output Master: NOPE)"},
        {"9", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Default Control: NOPE)"},
        {"10", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (User-Exit Control: NOPE)"},
        {"11", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Pre/Post-Fix Control: NOPE)"},
        {"12", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Length Control: NOPE)"},
        {"13", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Math Expression Control: NOPE)"},
        {"14", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Substitution Control: NOPE)"},
        {"15", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Substring Control: NOPE)"},
        {"16", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Trim Control: NOPE)"},
        {"17", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Collection Control: NOPE)"},
        {"18", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Map: NOPE)"},
        {"18", "NOPE", "1", ZRF_NO_SUCH_COMPONENT, " (Map: NOPE, version 1)"},
        // A stored map, but not that version.
        {"18", "M1", "9", ZRF_NO_SUCH_COMPONENT, " (Map: M1, version 9)"},
        {"20", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Format Group: NOPE)"},
        {"22", "NOPE", "0", ZRF_NO_SUCH_COMPONENT, " (Plugin: NOPE)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + " " + row.name + " " + row.version);
        clean();
        const FmtportRun run = ws().run({"-e", "x.exp", "-k", row.kind, row.name, row.version});
        EXPECT_EQ(1, run.exitStatus) << run.out;
        EXPECT_TRUE(logged(row.status)) << messageLog();
        EXPECT_NE(std::string::npos, log().find(StatusLine(row.status, row.detail))) << log();
        EXPECT_NE(std::string::npos,
                  run.out.find(Text(ZRF_MSG_FAILED_SEE_LOG, Failure(row.status, row.detail), "Fmtport.log")))
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(ws().file("x.exp")));
    }
    // The stored version is written.
    clean();
    const FmtportRun stored = ws().run({"-e", "x.exp", "-k", "18", "M1", "1"});
    EXPECT_EQ(0, stored.exitStatus) << stored.out << log();
}

TEST_P(FmtportNotHeldTest, AReadTheDatabaseRefusesSaysItFailedAndWhy) {
    {
        auto session = ws().databaseA().openSession();
        ASSERT_LE(0, qorv::testing::exec(*session, "DROP TABLE ZRF_FLD"));
        ASSERT_LE(0, qorv::testing::exec(*session, "DROP TABLE ZRF_FMT_GRP"));
    }
    const struct {
        const char* kind;
        int32_t status;
        const char* table;
    } rows[] = {
        {"5", -4219, "ZRF_FLD"},
        {"20", -4294, "ZRF_FMT_GRP"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        clean();
        const FmtportRun run = ws().run({"-e", "x.exp", "-k", row.kind, "SOME", "0"});
        EXPECT_EQ(1, run.exitStatus) << run.out;
        EXPECT_TRUE(logged(row.status)) << messageLog();
        EXPECT_FALSE(logged(ZRF_NO_SUCH_COMPONENT)) << messageLog();
        // The database's own text names the table (PostgreSQL in lower case).
        std::string text = log();
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(std::string::npos, text.find(row.table)) << log();
        EXPECT_NE(std::string::npos, run.out.find(Text(ZRFStatusIndex(row.status)))) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("Fmtport.log")) << run.out;
    }
}

// A table the program reads that the database refuses (renamed away, or, on PostgreSQL, a role
// without its rights on it), in every run mode: a run that read it fails, names the database's reason
// on the console and in the log, and leaves no export file; a run that does not read it does what the
// intact database gives, to the byte. The starter definitions are loaded first.
class FmtportRefusedReadTest : public ::testing::TestWithParam<qorv::testing::UnreadableCase>,
                               protected fiekit::Workspace {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = qorv::testing::FmtportWorkspace::create(GetParam().backend, FMTPORT_PATH, &why);
        if (!m_ws && GetParam().backend == qorv::testing::Backend::PostgreSQL) GTEST_SKIP() << why;
        ASSERT_TRUE(m_ws) << why;
    }
};
INSTANTIATE_TEST_SUITE_P(Cases, FmtportRefusedReadTest, ::testing::ValuesIn(qorv::testing::laterTableCases()),
                         [](const ::testing::TestParamInfo<qorv::testing::UnreadableCase>& info) {
                             std::string name = qorv::testing::backendName(info.param.backend) +
                                                qorv::testing::unreadableName(info.param.kind);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_P(FmtportRefusedReadTest, ARunThatCannotReadATableFailsWithTheDatabasesReason) {
    using qorv::testing::Unreadable;
    const qorv::testing::UnreadableCase c = GetParam();
    const bool role = c.kind == Unreadable::kNoRightOnTable;
    ws().write("starter.exp",
               qorv::testing::readWholeFile(qorv::testing::sourcePath("examples/starter.exp")));
    const std::unique_ptr<ZRSesDBBase> adminSession = ws().databaseA().openSession();
    ASSERT_TRUE(adminSession);
    ZRSesDBBase& admin = *adminSession;
    const std::string roleName = qorv::testing::TestUsers::freshRoleName("reader");
    const std::string rights = "SELECT, INSERT, UPDATE, DELETE";
    // The role goes with the test; its rights in a dropped database go with that database.
    struct RoleGone {
        ZRSesDBBase& admin;
        std::string name;
        bool made = false;
        ~RoleGone() {
            if (!made) return;
            qorv::testing::exec(admin, ("DROP OWNED BY " + name).c_str());
            qorv::testing::exec(admin, ("DROP ROLE " + name).c_str());
        }
    } gone{admin, roleName};
    if (role) {
        ASSERT_LE(0, qorv::testing::exec(admin, ("CREATE ROLE " + roleName + " LOGIN").c_str()))
            << qorv::testing::lastError(admin);
        gone.made = true;
    }
    auto grantAll = [&](ZRSesDBBase& session) {
        const std::string sql = "GRANT " + rights + " ON ALL TABLES IN SCHEMA public TO " + roleName;
        return !role || qorv::testing::exec(session, sql.c_str()) >= 0;
    };
    ASSERT_TRUE(grantAll(admin)) << qorv::testing::lastError(admin);
    // The table refused, and given back.
    auto refuse = [&](ZRSesDBBase& session, const std::string& table) {
        const std::string sql = role ? "REVOKE ALL ON " + table + " FROM " + roleName
                                     : "ALTER TABLE " + table + " RENAME TO " + table + "_GONE";
        return qorv::testing::exec(session, sql.c_str()) >= 0;
    };
    auto restore = [&](ZRSesDBBase& session, const std::string& table) {
        const std::string sql = role ? "GRANT " + rights + " ON " + table + " TO " + roleName
                                     : "ALTER TABLE " + table + "_GONE RENAME TO " + table;
        return qorv::testing::exec(session, sql.c_str()) >= 0;
    };
    // "fmtport" the loaded database, "fresh" an empty one, both as the role where there is one.
    qorv::testing::TempDir confDir;
    auto writeConf = [&](const qorv::testing::TestDatabase& fresh) {
        std::vector<qorv::testing::SessionsConfEntry> entries;
        for (const qorv::testing::TestDatabase* db :
             std::vector<const qorv::testing::TestDatabase*>{&ws().databaseA(), &fresh}) {
            qorv::testing::SessionsConfEntry e;
            e.section = db == &fresh ? "fresh" : "fmtport";
            if (c.backend == qorv::testing::Backend::SQLite) {
                e.driver = "sqlite";
                e.database = db->location();
                e.user = ws().ownerName();
            } else {
                e.driver = "postgresql";
                e.conninfo = db->location();
                if (role) e.user = roleName;
            }
            entries.push_back(e);
        }
        return qorv::testing::writeSessionsConf(confDir.path().string(), entries);
    };
    auto freshDatabase = [&]() {
        std::string why;
        std::unique_ptr<qorv::testing::TestDatabase> db =
            qorv::testing::TestDatabase::create(c.backend, true, &why);
        EXPECT_TRUE(db) << why;
        if (db) {
            EXPECT_TRUE(grantAll(db->session())) << qorv::testing::lastError(db->session());
        }
        return db;
    };
    std::unique_ptr<qorv::testing::TestDatabase> fresh = freshDatabase();
    ASSERT_TRUE(fresh);
    std::string conf = writeConf(*fresh);
    auto run = [&](const std::vector<std::string>& args) {
        return ws().run(args, "", {{"QORV_SESSION_CONFIG", conf}});
    };
    clean();
    const FmtportRun load = run({"-i", "starter.exp", "-g"});
    ASSERT_EQ(0, load.exitStatus) << load.out << load.err << log();

    enum Mode { kAll, kNamed, kKind, kCheck, kImport, kFreshImport, kModes };
    const std::vector<std::vector<std::string>> modes = {
        {"-e", "x.exp"},       {"-e", "x.exp", "-m", "ORDER_CSV"}, {"-e", "x.exp", "-k", "20", "ORDERS", "0"},
        {"-I", "starter.exp"}, {"-i", "starter.exp", "-4"},        {"-i", "starter.exp", "-g", "-s", "fresh"},
    };
    auto label = [&](int mode) {
        std::string text;
        for (const std::string& a : modes[mode]) text += (text.empty() ? "" : " ") + a;
        return text;
    };
    // What each mode gives on the intact database.
    std::vector<FmtportRun> intact;
    std::vector<std::vector<std::string>> intactRecords;
    for (int mode = 0; mode < kModes; ++mode) {
        clean();
        std::remove(ws().file("x.exp").c_str());
        intact.push_back(run(modes[mode]));
        ASSERT_EQ(0, intact.back().exitStatus) << label(mode) << intact.back().out << log();
        intactRecords.push_back(qorv::testing::exportRecords(ws().read("x.exp")));
    }
    std::remove(ws().file("x.exp").c_str());

    // Each table with the modes that read it.
    const int kExports = 1 << kAll | 1 << kNamed | 1 << kKind;
    const int kImports = 1 << kImport | 1 << kFreshImport;
    const int kEvery = kExports | 1 << kCheck | kImports;
    // ORDER_CSV, and the group ORDERS of input formats, need no output side, map or compound format.
    const int kBesidesInput = kEvery & ~(1 << kNamed | 1 << kKind);
    const struct {
        const char* table;
        int reading;
    } rows[] = {
        {"ZRF_FMT", kEvery},
        {"ZRF_FLAT_FMT", kEvery},
        {"ZRF_COMPOUND_FMT", kEvery & ~(1 << kNamed)},
        {"ZRF_FLD", kEvery},
        {"ZRF_INPUT_FMT_FLD", kEvery},
        {"ZRF_OUT_FMT_FLD", kBesidesInput},
        {"ZRF_LITRL", kEvery},
        {"ZRF_INPUT_CNTL", kEvery},
        // The starter's parse controls hold no names and values to store.
        {"ZRF_NAME_VAL", kEvery & ~(1 << kFreshImport)},
        {"ZRF_OUT_MSTR", kBesidesInput},
        {"ZRF_FIX", kBesidesInput},
        {"ZRF_TRIM", kBesidesInput},
        {"ZRF_COLL_ITEM", kBesidesInput},
        {"ZRF_MAP_ENTRY", kBesidesInput},
        {"ZRF_MAP_LINK", kBesidesInput},
        {"ZRF_FMT_GRP", kEvery & ~(1 << kNamed)},
        {"ZRF_FMT_GRP_ITEM", kEvery & ~(1 << kNamed)},
        {"ZR_CMPNT", kBesidesInput},
        // A check reads no rights, but every run opens the permission manager, which reads the kinds of
        // rights and the current user.
        {"ZR_HIERARCHY", kEvery},
        {"ZR_PARTICIPANT", kEvery},
        {"ZR_CMPNT_GRANT", kEvery & ~(1 << kCheck)},
        {"ZR_PERMISSION_LIST", kEvery & ~(1 << kCheck)},
    };
    for (const auto& row : rows) {
        const std::string table = row.table;
        fresh.reset();
        fresh = freshDatabase();
        ASSERT_TRUE(fresh);
        conf = writeConf(*fresh);
        ASSERT_TRUE(refuse(admin, table)) << table << ": " << qorv::testing::lastError(admin);
        ASSERT_TRUE(refuse(fresh->session(), table))
            << table << ": " << qorv::testing::lastError(fresh->session());
        for (int mode = 0; mode < kModes; ++mode) {
            SCOPED_TRACE(table + ", " + label(mode));
            clean();
            std::remove(ws().file("x.exp").c_str());
            const FmtportRun r = run(modes[mode]);
            const std::vector<std::string> records = qorv::testing::exportRecords(ws().read("x.exp"));
            if (r.exitStatus == 0) {
                EXPECT_EQ(0, row.reading & 1 << mode) << r.out << r.err << log();
                // Nothing was refused: the intact database's outcome.
                EXPECT_EQ(intactRecords[mode], records);
                EXPECT_EQ(intact[mode].out.find(Text(ZRF_MSG_CHECK_NONE_DIFFER)) == std::string::npos,
                          r.out.find(Text(ZRF_MSG_CHECK_NONE_DIFFER)) == std::string::npos)
                    << r.out;
                continue;
            }
            EXPECT_NE(0, row.reading & 1 << mode) << r.out << r.err << log();
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err << log();
            EXPECT_FALSE(std::filesystem::exists(ws().file("x.exp"))) << r.out << log();
            EXPECT_EQ(std::string::npos, r.out.find(Text(ZRF_MSG_SUCCESS))) << r.out;
            // The database's reason names the table (PostgreSQL in lower case).
            const std::string name = qorv::testing::lowerCase(table);
            EXPECT_NE(std::string::npos, qorv::testing::lowerCase(r.out + r.err).find(name))
                << r.out << r.err;
            EXPECT_NE(std::string::npos, qorv::testing::lowerCase(log()).find(name)) << log();
        }
        ASSERT_TRUE(restore(admin, table)) << table << ": " << qorv::testing::lastError(admin);
    }
}

}  // namespace
