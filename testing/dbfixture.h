#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pvx26base/pvx26base.h"
#include "testing/rows.h"
#include "testing/testenv.h"

namespace qorv::testing {

enum class Backend { SQLite, PostgreSQL };

std::string backendName(Backend backend);
std::string backendParamName(const ::testing::TestParamInfo<Backend>& info);

// The test server's connection string (QORV_TEST_PG), or "" when none is set.
std::string testServerConninfo();

// A fresh database with a name of its own, seeded with schema and seed rows unless told otherwise.
// SQLite: a file in a temporary directory. PostgreSQL: a database on the test server, created from
// template0 with the C collation. Removed or dropped on destruction.
class TestDatabase {
  public:
    // Null with the reason in *whyNot when the back end is not available (no QORV_TEST_PG) or fails.
    static std::unique_ptr<TestDatabase> create(Backend backend, bool seeded = true,
                                                std::string* whyNot = nullptr);
    // A database without any table (for installing the schema in a test).
    static std::unique_ptr<TestDatabase> createEmpty(Backend backend, std::string* whyNot = nullptr);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Backend backend() const { return m_backend; }
    // The session opened with the database.
    ZRSesDBBase& session() { return *m_session; }
    // A further session on the same database; the caller closes it before this object goes.
    std::unique_ptr<ZRSesDBBase> openSession() const;
    // Closes the own session (e.g. before a test opens the database through a configuration).
    void closeSession() { m_session.reset(); }
    // SQLite: the file path. PostgreSQL: a connection string naming this database.
    const std::string& location() const { return m_location; }
    // SQLite: the file name; PostgreSQL: the database name.
    const std::string& name() const { return m_name; }

  private:
    enum class Content { Empty, Tables, Seeded };
    static std::unique_ptr<TestDatabase> make(Backend backend, Content content, std::string* whyNot);
    TestDatabase() = default;

    Backend m_backend = Backend::SQLite;
    std::unique_ptr<TempDir> m_dir;
    std::string m_location;
    std::string m_name;
    std::unique_ptr<ZRSesDBBase> m_session;
};

// Fixture for tests that run on both back ends:
//     using MyDbTest = qorv::testing::DbTest;
//     QORV_DB_TEST_BACKENDS(MyDbTest);
//     TEST_P(MyDbTest, Something) { EXPECT_EQ(1, exec("UPDATE ...")); }
// Each test gets a fresh seeded database; the PostgreSQL cases skip, saying why, without QORV_TEST_PG.
class DbTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Whether the database gets the seed rows (the tables are always there).
    virtual bool seeded() const { return true; }

    TestDatabase& db() { return *m_db; }
    ZRSesDBBase& session() { return m_db->session(); }
    bool isPostgres() const { return GetParam() == Backend::PostgreSQL; }

    // Shorthands over the own session.
    int exec(const char* sql, std::initializer_list<ZRSqlParam> params = {}) {
        return qorv::testing::exec(session(), sql, params);
    }
    int32_t queryInt(const char* sql, std::initializer_list<ZRSqlParam> params = {}) {
        return qorv::testing::queryInt(session(), sql, params);
    }
    std::string queryText(const char* sql, std::initializer_list<ZRSqlParam> params = {}) {
        return qorv::testing::queryText(session(), sql, params);
    }
    int32_t countRows(const char* table, const char* where = nullptr,
                      std::initializer_list<ZRSqlParam> params = {}) {
        return qorv::testing::countRows(session(), table, where, params);
    }
    // Statements the session ran while `f` ran.
    template <class F>
    uint64_t statementsDuring(F&& f) {
        const uint64_t before = session().statementCount();
        f();
        return session().statementCount() - before;
    }

  private:
    std::unique_ptr<TestDatabase> m_db;
};

}  // namespace qorv::testing

#define QORV_DB_TEST_BACKENDS(Fixture)                                                             \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Backends, Fixture,                                                                         \
        ::testing::Values(::qorv::testing::Backend::SQLite, ::qorv::testing::Backend::PostgreSQL), \
        ::qorv::testing::backendParamName)
