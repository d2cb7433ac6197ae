#include "testing/dbfixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>

namespace qorv::testing {

namespace {

std::atomic<int> g_counter{0};
// Guards the administrative session and the template name (tests may make databases from threads).
std::mutex g_adminLock;

// A per-process random tag: a pid reused later in the run (ctest starts a process per test) must not
// meet a database a crashed earlier process left behind.
const std::string& processTag() {
    static const std::string tag = [] {
        std::random_device rd;
        char buf[9];
        snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
        return std::string(buf);
    }();
    return tag;
}

// The server's administrative session, made once per process.
ZRSesDBBase* adminSession(std::string* whyNot) {
    static std::unique_ptr<ZRSesDBBase> admin;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        zr::db::OpenError err;
        admin = zr::db::openPostgres(testServerConninfo(), {}, &err);
        if (!admin) failure = err.text;
    }
    if (!admin && whyNot != nullptr) *whyNot = "cannot reach the PostgreSQL test server: " + failure;
    return admin.get();
}

// A seeded database every process clones its seeded test databases from; one per schema text, built
// once per server under an advisory lock, so parallel test processes neither race nor wait long.
std::string seededTemplate(ZRSesDBBase& admin, std::string* why) {
    static std::string name;
    if (!name.empty()) return name;
    std::string texts = std::string(zr::db::schemaText(ZR_SES_TYPE_PGSQL)) + zr::db::seedText();
    char hash[17];
    snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(texts));
    std::string tpl = std::string("qorv_tpl_") + hash;
    std::unique_ptr<ZRSqlObj> st(admin.createStatement());
    if (st->execute("SELECT pg_advisory_lock(724137)") < 0) {
        *why = "cannot lock the template: " + lastError(admin);
        return "";
    }
    std::string error;
    if (st->execute("SELECT datname FROM pg_database WHERE datname = ?", {tpl}) == 0) {
        std::string build = "qorv_tplbuild_" + std::to_string(getpid()) + "_" + processTag();
        std::string sql =
            "CREATE DATABASE " + build + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'";
        if (st->execute(sql.c_str()) < 0) {
            error = "cannot create the template: " + lastError(admin);
        } else {
            std::unique_ptr<ZRSesDBBase> s = zr::db::openPostgres(testServerConninfo() + " dbname=" + build);
            if (!s || zr::db::installSchema(*s, &error) != 1) error = "cannot seed the template: " + error;
            s.reset();
            sql = error.empty() ? "ALTER DATABASE " + build + " RENAME TO " + tpl
                                : "DROP DATABASE IF EXISTS " + build + " WITH (FORCE)";
            if (st->execute(sql.c_str()) < 0 && error.empty())
                error = "cannot name the template: " + lastError(admin);
        }
    }
    st->execute("SELECT pg_advisory_unlock(724137)");
    if (!error.empty()) {
        *why = error;
        return "";
    }
    name = tpl;
    return name;
}

// The tables without the seed rows.
bool installTables(ZRSesDBBase& session, std::string* error) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    for (const std::string& sql : zr::db::splitStatements(zr::db::schemaText(session.getSessionType()))) {
        if (st->execute(sql.c_str()) < 0) {
            *error = lastError(session);
            return false;
        }
    }
    return true;
}

// SQLite databases with tables (and seed rows) are copies of a file made once per process: copying a
// file costs far less than running the schema and seed scripts for every test.
std::mutex g_sqliteTemplateLock;

// The templates' folder, removed at exit by the process that made it (not by a forked child leaving
// through exit()).
struct TemplateDir {
    TempDir* dir = new TempDir();
    pid_t owner = getpid();
    ~TemplateDir() {
        if (getpid() == owner) delete dir;
    }
};

std::string sqliteTemplate(bool seeded, std::string* why) {
    static TemplateDir dir;
    static std::string paths[2];
    std::lock_guard<std::mutex> lock(g_sqliteTemplateLock);
    std::string& path = paths[seeded ? 1 : 0];
    if (!path.empty()) return path;
    const std::string file = dir.dir->file(seeded ? "seeded.sqlite" : "tables.sqlite");
    zr::db::SQLiteOptions options;
    options.create = true;
    std::unique_ptr<ZRSesDBBase> session = zr::db::openSQLite(file, options);
    if (!session) {
        *why = "cannot create the template database " + file;
        return "";
    }
    std::string error;
    if (seeded ? zr::db::installSchema(*session, &error) != 1 : !installTables(*session, &error)) {
        *why = "cannot install the schema: " + error;
        return "";
    }
    session.reset();
    // The last session's close folds the write-ahead log into the file: the file alone is the database.
    if (std::filesystem::exists(file + "-wal")) {
        *why = "the template database " + file + " kept its write-ahead log";
        return "";
    }
    path = file;
    return path;
}

}  // namespace

std::string backendName(Backend backend) {
    return backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

std::string backendParamName(const ::testing::TestParamInfo<Backend>& info) {
    return backendName(info.param);
}

std::string testServerConninfo() {
    const char* c = getenv("QORV_TEST_PG");
    return c != nullptr ? c : "";
}

std::unique_ptr<TestDatabase> TestDatabase::create(Backend backend, bool seeded, std::string* whyNot) {
    return make(backend, seeded ? Content::Seeded : Content::Tables, whyNot);
}

std::unique_ptr<TestDatabase> TestDatabase::createEmpty(Backend backend, std::string* whyNot) {
    return make(backend, Content::Empty, whyNot);
}

std::unique_ptr<TestDatabase> TestDatabase::make(Backend backend, Content content, std::string* whyNot) {
    std::string local;
    std::string& why = whyNot != nullptr ? *whyNot : local;
    std::unique_ptr<TestDatabase> db(new TestDatabase());
    db->m_backend = backend;
    int n = ++g_counter;
    if (backend == Backend::SQLite) {
        db->m_dir = std::make_unique<TempDir>();
        db->m_name = "test" + std::to_string(n) + ".sqlite";
        db->m_location = db->m_dir->file(db->m_name);
        if (content != Content::Empty) {
            const std::string source = sqliteTemplate(content == Content::Seeded, &why);
            if (source.empty()) return nullptr;
            std::error_code ec;
            if (!std::filesystem::copy_file(source, db->m_location, ec)) {
                why = "cannot copy the template database: " + ec.message();
                return nullptr;
            }
        }
        zr::db::SQLiteOptions options;
        options.create = true;
        db->m_session = zr::db::openSQLite(db->m_location, options);
    } else {
        if (testServerConninfo().empty()) {
            why = "QORV_TEST_PG is not set: PostgreSQL cases skipped";
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(g_adminLock);
        ZRSesDBBase* admin = adminSession(&why);
        if (admin == nullptr) return nullptr;
        std::string source = "template0";
        if (content == Content::Seeded) {
            source = seededTemplate(*admin, &why);
            if (source.empty()) return nullptr;
        }
        db->m_name = "qorv_t" + std::to_string(getpid()) + "_" + processTag() + "_" + std::to_string(n);
        std::unique_ptr<ZRSqlObj> st(admin->createStatement());
        std::string sql = "CREATE DATABASE " + db->m_name + " TEMPLATE " + source +
                          " ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'";
        if (st->execute(sql.c_str()) < 0) {
            why = "cannot create the test database: " + lastError(*admin);
            return nullptr;
        }
        db->m_location = testServerConninfo() + " dbname=" + db->m_name;
        db->m_session = zr::db::openPostgres(db->m_location);
    }
    if (!db->m_session) {
        why = "cannot open the test database " + db->m_name;
        return nullptr;
    }
    // The tables are always there, the seed rows only when asked for. A SQLite database is a copy of
    // its template and a seeded PostgreSQL database a clone of its template; a PostgreSQL database
    // with tables only gets them here.
    if (content != Content::Tables || backend == Backend::SQLite) return db;
    std::string error;
    if (!installTables(*db->m_session, &error)) {
        why = "cannot install the schema: " + error;
        return nullptr;
    }
    return db;
}

TestDatabase::~TestDatabase() {
    m_session.reset();
    if (m_backend == Backend::PostgreSQL && !m_name.empty()) {
        std::lock_guard<std::mutex> lock(g_adminLock);
        ZRSesDBBase* admin = adminSession(nullptr);
        if (admin != nullptr) {
            std::unique_ptr<ZRSqlObj> st(admin->createStatement());
            std::string sql = "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)";
            st->execute(sql.c_str());
        }
    }
}

std::unique_ptr<ZRSesDBBase> TestDatabase::openSession() const {
    if (m_backend == Backend::SQLite) return zr::db::openSQLite(m_location);
    return zr::db::openPostgres(m_location);
}

void DbTest::SetUp() {
    std::string why;
    m_db = TestDatabase::create(GetParam(), seeded(), &why);
    if (!m_db) {
        if (GetParam() == Backend::PostgreSQL && testServerConninfo().empty()) GTEST_SKIP() << why;
        FAIL() << why;
    }
}

void DbTest::TearDown() {
    m_db.reset();
}

}  // namespace qorv::testing
