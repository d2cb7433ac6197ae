// Sessions by configuration entry, on the real back ends.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "kti26/kti26.h"
#include "pvx26base/zrdbopen.h"
#include "setra16/setra16.h"
#include "testing/dbfixture.h"
#include "testing/rows.h"
#include "testing/testusers.h"

using qorv::testing::Backend;
using qorv::testing::ScopedCwd;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;
using qorv::testing::TestDatabase;

namespace {

// canonical resolves symlinks and throws when the path doesn't exist, so this is called only after
// a session has made the file. The tests compare its result with ZR_SES_DB_NAME, which is expected
// to hold the resolved path even where the temporary directory lies behind a symlink.
std::string realPath(const std::string& p) {
    return std::filesystem::canonical(p).string();
}

// No configuration anywhere: neither the variables nor a registered configuration object.
struct NoConfiguration {
    // Each test declares its NoConfiguration first, so it is destroyed last: a later ScopedEnv on
    // the same variable has already ended by then.
    ScopedEnv conf{"QORV_SESSION_CONFIG", std::nullopt};
    ScopedEnv root{"QORV_ROOT", std::nullopt};
};

// Expects createSession to throw with the exit code, the entry named, and no secret in the text.
void expectThrow(ZRKTUserContext& ctx, const char* entry, int exitCode, const std::string& secret = "",
                 const char* password = nullptr) {
    // Only ZRKTExceptionBase is caught. An exception of another type leaves the helper and fails
    // the test through the test framework, so a wrong type can't pass for the expected one.
    try {
        ZRKTUserSession* s = ctx.createSession(entry, 1, nullptr, password);
        delete s;
        // This failure is not fatal: the caller goes on to its next entry or case, and the session
        // that was wrongly given has been deleted already.
        ADD_FAILURE() << "no exception for entry " << entry;
    } catch (const ZRKTExceptionBase& e) {
        EXPECT_EQ(exitCode, e.exitCode()) << e.text();
        // The entry is searched for together with its double quotes, so a path or driver name that
        // merely contains the word doesn't satisfy the check.
        EXPECT_NE(std::string::npos, std::string(e.text()).find(std::string("\"") + entry + "\""))
            << e.text();
        // With no secret there is nothing to look for, and the search must be left out: find
        // matches an empty string at position 0, which the check would report as a disclosure.
        if (!secret.empty()) {
            EXPECT_EQ(std::string::npos, std::string(e.text()).find(secret)) << e.text();
        }
        EXPECT_STREQ(e.text(), e.what());
    }
}

}  // namespace

// One configuration file is reached in two ways, by a locator and by the variable, and both
// contexts must pass the same checks. The SQLite half runs first and needs no server; the
// PostgreSQL half follows only when a test database could be made.
TEST(TransportContext, EntriesGiveTheirConfiguredBackEnds) {
    NoConfiguration none;
    TempDir dir;
    std::string why;
    // Made before the configuration text because its location is written into the [rules] section.
    // When it is null, that section gets a host that doesn't exist, which does no harm as the test
    // leaves before it opens that entry.
    std::unique_ptr<TestDatabase> pg = TestDatabase::create(Backend::PostgreSQL, true, &why);
    std::string conf =
        "# sessions of the test\n"
        "[fmtport]\n"
        "  Driver = SQLite   ; keys and the driver name without regard to case\n"
        "  database = a.sqlite\n"
        "  create = yes\n"
        "[rules]\n"
        "driver = postgresql\n"
        "conninfo = " +
        (pg ? pg->location() : std::string("host=/nonexistent")) + "\n";
    std::string confPath = dir.write("sessions.conf", conf);

    // Unnamed context with the locator (the directory), and "DefaultContext" through the variable.
    ZRProperties props;
    // The locator is the directory here and sessions.conf is found inside it; other tests give the
    // path of the file itself, so both forms have to keep working.
    props.put(ZRKT_CTX_DIRECTORY_LOCATOR, dir.path().c_str());
    ZRKTUserContext located("", 0, &props);
    ScopedEnv var("QORV_SESSION_CONFIG", confPath);
    ZRKTUserContext byDefault("DefaultContext", 0, nullptr);

    // The first pass creates a.sqlite and the second finds it there. The operator count has to be
    // 136 in both, which also shows that opening an existing file through an entry with create =
    // yes doesn't seed it twice.
    for (ZRKTUserContext* ctx : {&located, &byDefault}) {
        ZRKTUserSession* fmt = ctx->createSession("fmtport", 1, nullptr, nullptr);
        ASSERT_NE(nullptr, fmt);
        ZRSesDBBase* s = fmt->getSessionInterface();
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, fmt->isUsable());
        EXPECT_STREQ(ZR_SES_TYPE_SQLITE, s->getSessionType());
        // The entry names the database by a relative path, and the test never changes the working
        // directory, so this holds only if the path is taken relative to the configuration file's
        // directory.
        EXPECT_EQ(realPath(dir.file("a.sqlite")), s->getProperty(ZR_SES_DB_NAME));
        EXPECT_STREQ("fmtport", s->getProperty(ZR_SES_ENTRY));
        EXPECT_EQ(136, qorv::testing::countRows(*s, "ZRR_OPERATOR"));  // created with schema and seed
        EXPECT_EQ(1u, ctx->sessionCount());
        delete fmt;  // takes itself off its context
        EXPECT_EQ(0u, ctx->sessionCount());
    }
    // A session left open is closed by its context.
    ZRKTUserContext* temp = new ZRKTUserContext("DefaultContext", 0, nullptr);
    temp->createSession("fmtport", 1, "override", nullptr);
    EXPECT_EQ(1u, temp->sessionCount());
    delete temp;

    // The SQLite checks have run by now, so a skip leaves out only the PostgreSQL half, and
    // failures recorded above still count.
    if (!pg) {
        // A named server that cannot give a database is a failure, not a reason to skip.
        ASSERT_TRUE(qorv::testing::testServerConninfo().empty()) << why;
        GTEST_SKIP() << why;
    }
    // Ends only the fixture's own session: the database stays, since both contexts connect to it
    // below and its name is still asked for.
    pg->closeSession();
    for (ZRKTUserContext* ctx : {&located, &byDefault}) {
        std::unique_ptr<ZRKTUserSession> rules(ctx->createSession("rules", 1, nullptr, nullptr));
        ASSERT_TRUE(rules);
        ZRSesDBBase* s = rules->getSessionInterface();
        EXPECT_STREQ(ZR_SES_TYPE_PGSQL, s->getSessionType());
        EXPECT_EQ(pg->name(), s->getProperty(ZR_SES_DB_NAME));
        EXPECT_STREQ("rules", s->getProperty(ZR_SES_ENTRY));
        EXPECT_EQ(1, qorv::testing::countRows(*s, "ZR_PRODUCT_MSTR"));
    }
}

// Without a configuration the entry name doesn't choose the database: zrrmie, fmtport and rules
// are all served by a definitions.sqlite, whose place depends on the working directory or on
// QORV_ROOT.
TEST(TransportContext, WithoutConfigurationTheDefaultFileIsCreated) {
    NoConfiguration none;
    TempDir dir;
    {
        // The inner block limits the change of directory to the first half. Being declared before
        // the context and its sessions, this object also outlives them.
        ScopedCwd cwd(dir.path());
        ZRKTUserContext ctx("DefaultContext", 0, nullptr);
        // The order of declaration matters: the session pointer comes after its context and so is
        // destroyed first, taking itself off. The other way round the context would close the
        // session and the pointer would then delete it a second time.
        std::unique_ptr<ZRKTUserSession> s(ctx.createSession("zrrmie", 1, nullptr, nullptr));
        // Fatal on purpose of order: realPath below throws when the file is missing, which would
        // hide the plain reason.
        ASSERT_TRUE(std::filesystem::exists(dir.path() / "definitions.sqlite"));
        ZRSesDBBase* db = s->getSessionInterface();
        EXPECT_EQ(realPath(dir.file("definitions.sqlite")), db->getProperty(ZR_SES_DB_NAME));
        EXPECT_EQ(1, qorv::testing::countRows(*db, "ZR_PRODUCT_MSTR"));
        EXPECT_EQ(32, qorv::testing::countRows(*db, "ZRF_CODE", "CD_TYPE = 'DATA_TYPE'"));
        // Opening it again neither fails nor adds seed rows.
        std::unique_ptr<ZRKTUserSession> again(ctx.createSession("fmtport", 1, nullptr, nullptr));
        EXPECT_EQ(1, qorv::testing::countRows(*again->getSessionInterface(), "ZR_PRODUCT_MSTR"));
    }
    // With QORV_ROOT the file goes to $QORV_ROOT/data.
    ScopedEnv root("QORV_ROOT", dir.file("root"));
    ZRKTUserContext ctx("DefaultContext", 0, nullptr);
    std::unique_ptr<ZRKTUserSession> s(ctx.createSession("rules", 1, nullptr, nullptr));
    // The file from the first half still lies directly in dir, so the check names the full path
    // under root/data, which that older file can't satisfy.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "root" / "data" / "definitions.sqlite"));
}

TEST(TransportContext, ConfigurationFileOfTheRegisteredConfigurationIsUsed) {
    NoConfiguration none;
    TempDir dir;
    std::string path =
        dir.write("elsewhere.conf", "[default]\ndriver = sqlite\ndatabase = b.sqlite\ncreate = yes\n");
    // The context below is never handed this object; registering it is what lets the context find
    // the path. It is declared before the context and the session and so outlives both.
    QORV::CONFIG::ZRConfig config;
    config.registerInstance();
    config.init(0, nullptr, nullptr, "", path.c_str());
    ZRKTUserContext ctx("DefaultContext", 0, nullptr);
    // The file has no [fmtport] section, so the entry is served by [default].
    std::unique_ptr<ZRKTUserSession> s(ctx.createSession("fmtport", 1, nullptr, nullptr));
    EXPECT_EQ(realPath(dir.file("b.sqlite")), s->getSessionInterface()->getProperty(ZR_SES_DB_NAME));
}

TEST(TransportContext, ConfigurationErrorsThrowTheConfigurationCode) {
    NoConfiguration none;
    const std::string secret = "Pw-9f8e7d";
    // `what` only labels a failure through SCOPED_TRACE; `text` is the whole configuration file of
    // the case.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"unknown driver", "[fmtport]\ndriver = oracle\n"},
        {"syntax error", "[fmtport]\nthis line has no equals sign\n"},
        {"open section", "[fmtport\ndriver = sqlite\n"},
        {"key outside a section", "driver = sqlite\n"},
        {"unknown key", "[fmtport]\ndriver = sqlite\ndatabase = x.sqlite\ndatabse = y\n"},
        {"bad create", "[fmtport]\ndriver = sqlite\ndatabase = x.sqlite\ncreate = maybe\n"},
        {"no database", "[default]\ndriver = sqlite\n"},
        {"no driver", "[fmtport]\ndatabase = x.sqlite\n"},
        {"password key", "[fmtport]\ndriver = postgresql\nhost = h\npassword = " + secret + "\n"},
        {"password in conninfo",
         "[fmtport]\ndriver = postgresql\nconninfo = host=h password=" + secret + "\n"},
        {"password in a URI",
         "[fmtport]\ndriver = postgresql\nconninfo = postgresql://u:" + secret + "@h/db\n"},
        {"bad conninfo", "[fmtport]\ndriver = postgresql\nconninfo = host=h nosuchkeyword=" + secret + "\n"},
    };
    // Every case is checked for the secret, though only the last four hold it. In "no database"
    // the request falls to [default], yet the message still has to name the entry that was asked
    // for, fmtport.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ZRProperties props;
        props.put(ZRKT_CTX_DIRECTORY_LOCATOR, dir.write("my.conf", c.text).c_str());
        ZRKTUserContext ctx("", 0, &props);
        expectThrow(ctx, "fmtport", ZRKTExceptionBase::kConfigurationError, secret);
    }
    // A locator naming nothing.
    ZRProperties props;
    // A locator that was given but names nothing is an error of its own: it must not be treated
    // like a missing configuration, which would open the default file.
    props.put(ZRKT_CTX_DIRECTORY_LOCATOR, "/nonexistent/sessions.conf");
    ZRKTUserContext ctx("", 0, &props);
    expectThrow(ctx, "fmtport", ZRKTExceptionBase::kConfigurationError);
}

TEST(TransportContext, AMistypedEntryIsRefusedAndNeverTheEmbeddedDatabase) {
    NoConfiguration none;
    TempDir dir;
    // The default file would be made in the working directory, so moving there lets the check
    // below look for definitions.sqlite in a directory that started without one.
    ScopedCwd cwd(dir.path());
    ZRProperties props;
    props.put(ZRKT_CTX_DIRECTORY_LOCATOR,
              dir.write("sessions.conf", "[fmtport]\ndriver = sqlite\ndatabase = f.sqlite\ncreate = yes\n").c_str());
    ZRKTUserContext ctx("", 0, &props);
    // The file knows fmtport, the request says fmtprot, and there is no [default] to take it. The
    // second file below adds one, and the same request must then open d.sqlite, not the f.sqlite
    // of the similar name.
    expectThrow(ctx, "fmtprot", ZRKTExceptionBase::kConfigurationError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "definitions.sqlite"));
    EXPECT_EQ(0u, ctx.sessionCount());

    props.put(ZRKT_CTX_DIRECTORY_LOCATOR,
              dir.write("with-default.conf", "[fmtport]\ndriver = sqlite\ndatabase = f.sqlite\ncreate = yes\n"
                                             "[default]\ndriver = sqlite\ndatabase = d.sqlite\ncreate = yes\n")
                  .c_str());
    ZRKTUserContext withDefault("", 0, &props);
    std::unique_ptr<ZRKTUserSession> s(withDefault.createSession("fmtprot", 1, nullptr, nullptr));
    EXPECT_EQ(realPath(dir.file("d.sqlite")), s->getSessionInterface()->getProperty(ZR_SES_DB_NAME));
}

// Reads in binary mode so that the comparison is byte for byte. A file that can't be opened gives
// an empty string, not an error.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A database file on read-only media (a write-protected file in a write-protected directory, so not
// even the shared-memory file of WAL can be made beside it), opened through an entry that would
// create and install it when missing.
TEST(TransportContext, AReadOnlyDatabaseOpensForReadingAndRefusesWrites) {
    NoConfiguration none;
    TempDir dir;
    const std::filesystem::path media = dir.path() / "media";
    std::filesystem::create_directories(media);
    const std::string file = (media / "defs.sqlite").string();
    {
        // Both options are needed: the child later expects the one product row that the
        // installation puts in.
        zr::db::SQLiteOptions o;
        o.create = true;
        o.install = true;
        zr::db::OpenError err;
        ASSERT_TRUE(zr::db::openSQLite(file, o, &err)) << err.text;
    }
    const std::string conf = dir.write("sessions.conf", "[fmtport]\ndriver = sqlite\ndatabase = " + file +
                                                            "\ncreate = yes\n");
    // Taken before the permissions change and compared after the child has ended, so that even a
    // write which was reported as failed would show.
    const std::string before = fileBytes(file);
    // The child may run as another user, who needs to pass through this directory and to read the
    // configuration; otherwise the open would fail for a reason this test isn't about.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, chmod(conf.c_str(), 0444));
    ASSERT_EQ(0, chmod(file.c_str(), 0444));
    // The directory's write bit, not the file's, decides whether new files can be made beside the
    // database. It is removed last, when everything in the directory is in place.
    ASSERT_EQ(0, chmod(media.c_str(), 0555));

    // The checks get a process of their own because giving up root can't be undone; the parent
    // keeps its rights for the clean-up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so it never returns into the test framework or runs the
    // parent's exit handlers. For the same reason it collects bits instead of using the ASSERT
    // macros, which would just return from the test function. The group is changed before the
    // user, since after setuid the process would no longer be allowed to change it. Status 64
    // means that this step failed.
    if (child == 0) {
        // The checks run as an unprivileged user: for root no mode bit protects a file.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(64);
        // Each check owns one bit, so one exit status can report several failures: 10 is 2 + 8,
        // both writes succeeded while the open and the read were right. The bits add up to 31 at
        // most, within the eight bits an exit status carries.
        int failed = 0;
        try {
            ZRProperties props;
            props.put(ZRKT_CTX_DIRECTORY_LOCATOR, conf.c_str());
            ZRKTUserContext ctx("", 0, &props);
            std::unique_ptr<ZRKTUserSession> s(ctx.createSession("fmtport", 1, nullptr, nullptr));
            ZRSesDBBase& db = *s->getSessionInterface();
            if (qorv::testing::countRows(db, "ZR_PRODUCT_MSTR") != 1) failed |= 1;
            // exec answers a negative number on failure, so 0 or more means that the row was
            // accepted. Only after a refusal is the error list looked at, which must give the
            // read-only reason.
            if (qorv::testing::exec(db, "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) "
                                        "VALUES (1, 'X')") >= 0) {
                failed |= 2;
            } else if (db.getErrorCount() < 1 ||
                       std::string(db.getError(0)->text).find("readonly") == std::string::npos) {
                failed |= 4;
            }
            // A refused begin is not counted as a failure. Where a transaction does start, the
            // DELETE in it has to fail, and the rollback ends the transaction in either case.
            if (db.beginTransaction() == 1) {
                if (qorv::testing::exec(db, "DELETE FROM ZR_PARTICIPANT") >= 0) failed |= 8;
                db.rollbackTransaction();
            }
        } catch (...) {
            failed |= 16;
        }
        _exit(failed);
    }
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // WEXITSTATUS has a meaning only after a normal exit; a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1 no read, 2 a write succeeded, 4 no database error, 8 a write in a "
                                         "transaction succeeded, 16 the open failed";
    EXPECT_EQ(before, fileBytes(file));
    EXPECT_FALSE(std::filesystem::exists(file + "-shm"));
    // Files can be removed from a directory only with write permission on it, so the bit is given
    // back before the temporary directory is cleaned up.
    chmod(media.c_str(), 0755);
}

// Three ways to fail: a missing SQLite file, a Unix socket directory that doesn't exist (libpq
// takes a host starting with a slash as one), and a TCP port where no server is expected, with
// connect_timeout limiting the wait.
TEST(TransportContext, ConnectionFailuresThrowTheConnectionCode) {
    NoConfiguration none;
    const std::string secret = "Pw-1a2b3c";
    TempDir dir;
    ZRProperties props;
    props.put(ZRKT_CTX_DIRECTORY_LOCATOR,
              dir.write("sessions.conf",
                        "[fmtport]\ndriver = sqlite\ndatabase = missing.sqlite\n"
                        "[rules]\ndriver = postgresql\nhost = /nonexistent/socketdir\nport = 5999\nuser = u\n"
                        "[zrfmgr]\ndriver = postgresql\nhost = 127.0.0.1\nport = 1\nconnect_timeout = 2\n")
                  .c_str());
    ZRKTUserContext ctx("", 0, &props);
    expectThrow(ctx, "fmtport", ZRKTExceptionBase::kConnectionError);  // a missing file without create = yes
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.sqlite"));
    // The password goes in as an argument and isn't in the file, so this checks that the
    // connection error doesn't repeat what the caller passed.
    expectThrow(ctx, "rules", ZRKTExceptionBase::kConnectionError, secret, secret.c_str());
    expectThrow(ctx, "zrfmgr", ZRKTExceptionBase::kConnectionError, secret, secret.c_str());
    EXPECT_EQ(0u, ctx.sessionCount());
}

// A database without the tables is refused once, at the session, with the command that installs
// them; a database with the tables but no rows, or whose tables the role may not read, is not.
TEST(TransportContext, ADatabaseWithoutTheSchemaIsRefusedWithTheCommandThatInstallsIt) {
    NoConfiguration none;
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        SCOPED_TRACE(qorv::testing::backendName(backend));
        std::string why;
        // `empty` has no tables at all, while `tables` is created with false and has the tables
        // without the seed rows; only the first may be refused.
        std::unique_ptr<TestDatabase> empty = TestDatabase::createEmpty(backend, &why);
        std::unique_ptr<TestDatabase> tables = TestDatabase::create(backend, false, &why);
        // A back end that can't be had is passed over with continue, because GTEST_SKIP would
        // return from the function and drop the other back end too.
        if (!empty || !tables) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        const bool sqlite = backend == Backend::SQLite;
        auto section = [&](const char* name, const TestDatabase& db) {
            return std::string("[") + name + "]\n" +
                   (sqlite ? "driver = sqlite\ndatabase = " + db.location() + "\n"
                           : "driver = postgresql\nconninfo = " + db.location() + "\n");
        };
        TempDir dir;
        ZRProperties props;
        props.put(ZRKT_CTX_DIRECTORY_LOCATOR,
                  dir.write("sessions.conf", section("fmtport", *empty) + section("rules", *tables)).c_str());
        ZRKTUserContext ctx("", 0, &props);
        expectThrow(ctx, "fmtport", ZRKTExceptionBase::kConnectionError);
        // expectThrow doesn't hand back the message, so the entry is opened once more to read it.
        // Should this call not throw, nothing is checked here, but the call above has then already
        // recorded the failure.
        try {
            delete ctx.createSession("fmtport", 1, nullptr, nullptr);
        } catch (const ZRKTExceptionBase& e) {
            const std::string text = e.text();
            // For SQLite the full path is compared. For PostgreSQL the expected text ends at the
            // opening quote, so the connection string after it is not checked.
            const std::string arguments = sqlite ? "sqlite " + empty->location() : "postgresql '";
            EXPECT_NE(std::string::npos, text.find("the database has no schema: run scripts/initdb " + arguments)) << text;
            // An installed tree has no scripts folder: its program is named too.
            EXPECT_NE(std::string::npos, text.find(" in a checkout, or qorvinitdb " + arguments)) << text;
        }
        EXPECT_EQ(0u, ctx.sessionCount());
        // Nothing was made in the empty database.
        EXPECT_FALSE(zr::db::schemaInstalled(empty->session()));
        EXPECT_EQ(zr::db::SchemaPresence::Missing, zr::db::schemaPresence(empty->session()));

        std::unique_ptr<ZRKTUserSession> rules(ctx.createSession("rules", 1, nullptr, nullptr));
        EXPECT_NE(nullptr, rules);
        EXPECT_EQ(zr::db::SchemaPresence::Present, zr::db::schemaPresence(tables->session()));
    }
}

// A database that lost one table of the schema, its product table, is named as lacking it, with or
// without "create": never taken for a new database whose install then meets the rows it holds. Nothing
// is made in it, and the installer says the same.
TEST(TransportContext, ADatabaseThatLacksATableNamesIt) {
    NoConfiguration none;
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        SCOPED_TRACE(qorv::testing::backendName(backend));
        std::string why;
        std::unique_ptr<TestDatabase> db = TestDatabase::create(backend, true, &why);
        if (!db) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        // Only the product table goes; the other tables keep their rows, which the operator count
        // at the end relies on.
        ASSERT_LE(0, qorv::testing::exec(db->session(), "DROP TABLE ZR_PRODUCT_MSTR"));
        const bool sqlite = backend == Backend::SQLite;
        std::string conf;
        // Both entries name the same database and differ, for SQLite only, in the create key; for
        // PostgreSQL the two sections are alike.
        for (const char* entry : {"fmtport", "rules"}) {
            conf += std::string("[") + entry + "]\n" +
                    (sqlite ? "driver = sqlite\ndatabase = " + db->location() + "\n"
                            : "driver = postgresql\nconninfo = " + db->location() + "\n");
            // The second entry may create: a file found without its product table is still not new.
            if (sqlite && std::string(entry) == "rules") conf += "create = yes\n";
        }
        TempDir dir;
        ZRProperties props;
        props.put(ZRKT_CTX_DIRECTORY_LOCATOR, dir.write("sessions.conf", conf).c_str());
        ZRKTUserContext ctx("", 0, &props);
        for (const char* entry : {"fmtport", "rules"}) {
            SCOPED_TRACE(entry);
            expectThrow(ctx, entry, ZRKTExceptionBase::kConnectionError);
            try {
                delete ctx.createSession(entry, 1, nullptr, nullptr);
            } catch (const ZRKTExceptionBase& e) {
                const std::string text = e.text();
                EXPECT_NE(std::string::npos, text.find("the database lacks the table ZR_PRODUCT_MSTR, though it holds "
                                                       "the schema's other tables"))
                    << text;
                // Either text would show a wrong path: "no schema" is the answer for an empty
                // database, and UNIQUE is the constraint error of seed rows meeting rows already
                // there.
                EXPECT_EQ(std::string::npos, text.find("no schema")) << text;
                EXPECT_EQ(std::string::npos, text.find("UNIQUE")) << text;
            }
        }
        EXPECT_EQ(0u, ctx.sessionCount());
        std::string reason;
        // The installer answers 0 for its refusal and gives the reason through the string.
        // Afterwards the presence must still be Missing, so it hasn't quietly put the lost table
        // back, and 136 operators, as in a seeded database, show that no rows were added or lost.
        EXPECT_EQ(0, zr::db::installSchema(db->session(), &reason));
        EXPECT_NE(std::string::npos, reason.find("lacks the table ZR_PRODUCT_MSTR,")) << reason;
        EXPECT_EQ(zr::db::SchemaPresence::Missing, zr::db::schemaPresence(db->session()));
        EXPECT_EQ(136, qorv::testing::countRows(db->session(), "ZRR_OPERATOR"));
    }
}

TEST(TransportContext, ARoleWithoutRightsOnTheTablesStillFindsTheSchema) {
    NoConfiguration none;
    std::string why;
    std::unique_ptr<TestDatabase> db = TestDatabase::create(Backend::PostgreSQL, true, &why);
    if (!db) GTEST_SKIP() << why;
    // PostgreSQL roles belong to the whole server, not to one database, so a fixed name could
    // collide with another run.
    const std::string role = qorv::testing::TestUsers::freshRoleName("norights");
    ASSERT_LE(0, qorv::testing::exec(db->session(), ("CREATE ROLE " + role + " LOGIN").c_str()))
        << qorv::testing::lastError(db->session());
    {
        // The inner block ends the role's session before the role is dropped. The user is appended
        // after the location because libpq lets the later of two equal keywords win.
        TempDir dir;
        ZRProperties props;
        props.put(ZRKT_CTX_DIRECTORY_LOCATOR,
                  dir.write("sessions.conf", "[rules]\ndriver = postgresql\nconninfo = " + db->location() +
                                                 " user=" + role + "\n")
                      .c_str());
        ZRKTUserContext ctx("", 0, &props);
        std::unique_ptr<ZRKTUserSession> s(ctx.createSession("rules", 1, nullptr, nullptr));
        ASSERT_NE(nullptr, s);
        ZRSesDBBase* session = s->getSessionInterface();
        // This role can't read the tables, so a presence test that relied on selecting from them
        // would wrongly report the schema as missing.
        EXPECT_EQ(zr::db::SchemaPresence::Present, zr::db::schemaPresence(*session));
        // Its reads are refused with the database's reason, which is no missing table.
        std::unique_ptr<ZRSqlObj> st(session->createStatement());
        EXPECT_GT(0, st->execute("SELECT COUNT(*) FROM ZRF_FMT"));
        // Fatal, because the next check reads error 0 and needs an entry to be there.
        ASSERT_LT(0, session->getErrorCount());
        EXPECT_NE(std::string::npos, session->getError(0)->text.find("permission denied"))
            << session->getError(0)->text;
    }
    // The role was given no rights and made no objects, so nothing depends on it and PostgreSQL
    // allows the drop.
    EXPECT_LE(0, qorv::testing::exec(db->session(), ("DROP ROLE " + role).c_str()));
}
