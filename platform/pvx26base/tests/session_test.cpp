// Sessions, statements and rows against the real back ends.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pvx26base/pvx26base.h"
#include "pvx26base/zrparticipantname.h"
#include "pvx26base/zrreadsnapshot.h"
#include "testing/dbfixture.h"
#include "testing/testusers.h"
#include "utik21/i18n.h"
#include "utik21/logobject.h"

using qorv::testing::Backend;
using qorv::testing::insertField;

using SessionTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(SessionTest);

TEST_P(SessionTest, QueriesAndChangesReturnTheirRowCounts) {
    for (int id = 1; id <= 3; ++id) ASSERT_EQ(1, insertField(session(), id, "F" + std::to_string(id)));

    std::unique_ptr<ZRSqlObj> first(session().createStatement());
    std::unique_ptr<ZRSqlObj> second(session().createStatement());
    ASSERT_EQ(3, first->execute("SELECT FLD_ID, FLD_NAME FROM ZRF_FLD WHERE FLD_ID > 0 ORDER BY FLD_ID"));
    // A second statement on the same session runs its own query; the first keeps its rows.
    ASSERT_EQ(1, second->execute("SELECT CD_ID FROM ZRF_CODE WHERE CD_TYPE = 'DATA_TYPE' AND CD_ID = 31"));
    EXPECT_EQ(31, second->column(0, 0).asInt());
    ASSERT_EQ(3, first->rowCount());
    ASSERT_EQ(2, first->colCount());
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(r + 1, first->column(r, 0).asInt());
        EXPECT_STREQ(("F" + std::to_string(r + 1)).c_str(), first->column(r, 1).data());
        EXPECT_EQ(3, first->column(r, 1).length());  // the length counts the terminating zero
    }
    // Out of range reads give a NULL column, not a crash.
    EXPECT_TRUE(first->column(3, 0).isNull());
    EXPECT_TRUE(first->column(0, 2).isNull());
    EXPECT_STREQ("", first->colName(7));

    EXPECT_EQ(3, first->execute("UPDATE ZRF_FLD SET FLD_ID = FLD_ID WHERE FLD_ID > 0"));
    EXPECT_EQ(0, first->rowCount());
    EXPECT_EQ(0, first->execute("UPDATE ZRF_FLD SET FLD_NAME = 'X' WHERE FLD_ID = 99"));
    EXPECT_EQ(2, first->execute("DELETE FROM ZRF_FLD WHERE FLD_ID >= 2"));
    EXPECT_EQ(0, first->execute("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_ID = 99"));
}

TEST_P(SessionTest, FailedStatementsRecordTheirErrors) {
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    // PostgreSQL codes are the SQLSTATE packed six bits per character (as the server packs it) and the
    // text starts with the SQLSTATE; SQLite gives its extended result code.
    auto packed = [](const char* state) {
        long code = 0;
        for (int i = 0; i < 5; ++i) code |= static_cast<long>((state[i] - '0') & 0x3F) << (6 * i);
        return code;
    };
    const struct {
        const char* sql;
        const char* sqlState;  // null: not checked
    } bad[] = {
        {"SELEC FLD_ID FROM ZRF_FLD", "42601"},           // syntax
        {"SELECT NO_SUCH_COLUMN FROM ZRF_FLD", "42703"},  // unknown column
        {"SELECT 1 FROM NO_SUCH_TABLE", "42P01"},         // unknown table
        {"SELECT 1; DROP TABLE ZRF_FLD", nullptr},        // two statements in one execute
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.sql);
        EXPECT_EQ(-1, st->execute(b.sql));
        ASSERT_GT(session().getErrorCount(), 0);
        const ZRSqlError* e = session().getError(0);
        ASSERT_NE(nullptr, e);
        EXPECT_NE(0, e->code);
        EXPECT_FALSE(e->text.empty());
        if (isPostgres() && b.sqlState != nullptr) {
            EXPECT_EQ(packed(b.sqlState), e->code);
            EXPECT_EQ(0u, e->text.rfind(std::string(b.sqlState) + ": ", 0)) << e->text;
        } else if (b.sqlState != nullptr) {
            EXPECT_EQ(1, e->code & 0xFF) << e->text;  // SQLITE_ERROR
        }
        EXPECT_EQ(nullptr, session().getError(session().getErrorCount()));
        EXPECT_EQ(nullptr, session().getError(-1));
    }
    // The second statement of the refused text never ran; a good statement clears the errors.
    EXPECT_EQ(1, st->execute("SELECT COUNT(*) FROM ZRF_FLD"));
    EXPECT_EQ(0, session().getErrorCount());
    EXPECT_LT(st->execute("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_ID = ?", {1, 2}), 0);  // too many values
    EXPECT_GT(session().getErrorCount(), 0);
    session().prepare();
    EXPECT_EQ(0, session().getErrorCount());

    // No text at all, and a text of only blanks and comments.
    EXPECT_LT(st->execute(nullptr), 0);
    EXPECT_GT(session().getErrorCount(), 0);
    EXPECT_EQ(0, st->execute("  -- nothing\n"));
    EXPECT_EQ(0, session().getErrorCount());
    // A question mark inside a quoted text is no placeholder.
    EXPECT_EQ(1, st->execute("SELECT FLD_NAME FROM ZRF_FLD WHERE FLD_ID = ? AND '?' <> 'a?'", {0}));
    EXPECT_STREQ("NONE", st->column(0, 0).data());
    // A failed query leaves no rows of the earlier one behind.
    EXPECT_LT(st->execute("SELECT NO_SUCH_COLUMN FROM ZRF_FLD"), 0);
    EXPECT_EQ(0, st->rowCount());
    EXPECT_EQ(0, st->colCount());
}

TEST_P(SessionTest, ColumnValuesReadAsIntegersTextsAndNulls) {
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (5, '42', NULL)"));
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    ASSERT_EQ(1,
              st->execute("SELECT FLD_COMMENT, FLD_NAME, FLD_ID, COUNT(*) AS N FROM ZRF_FLD WHERE FLD_ID = 5 "
                          "GROUP BY FLD_COMMENT, FLD_NAME, FLD_ID"));
    const ZRSqlColumnData& comment = st->column(0, 0);
    EXPECT_TRUE(comment.isNull());
    EXPECT_STREQ("", comment.data());
    EXPECT_EQ(1, comment.length());
    EXPECT_EQ(0, comment.asInt());

    // COUNT(*) is int8 on PostgreSQL and still reads as a 32-bit int.
    const ZRSqlColumnData& count = st->column(0, st->colDefIndex("N"));
    EXPECT_TRUE(count.isIntegral());
    int32_t n32 = 0;
    EXPECT_EQ(1, count.getData(&n32));
    EXPECT_EQ(1, n32);

    // An integer column formats as text; a numeric text parses as an integer.
    char buf[8];
    EXPECT_EQ(1, st->column(0, 2).getData(buf, sizeof buf));
    EXPECT_STREQ("5", buf);
    int16_t i16 = 0;
    uint32_t u32 = 0;
    long l = 0;
    EXPECT_EQ(1, st->column(0, 1).getData(&i16));
    EXPECT_EQ(1, st->column(0, 1).getData(&u32));
    EXPECT_EQ(1, st->column(0, 1).getData(&l));
    EXPECT_EQ(42, i16);
    EXPECT_EQ(42u, u32);
    EXPECT_EQ(42, l);
    uint16_t u16 = 7;
    EXPECT_EQ(0, comment.getData(&u16));  // NULL is no number
    EXPECT_EQ(0, u16);
    EXPECT_EQ(0, comment.getData(static_cast<int32_t*>(nullptr)));
    EXPECT_EQ(0, comment.getData(static_cast<char*>(nullptr), 4));
}

TEST_P(SessionTest, ColumnNamesAreFoundWithoutRegardToCase) {
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    ASSERT_EQ(1, st->execute("SELECT FLD_ID, FLD_NAME FROM ZRF_FLD WHERE FLD_ID = 0"));
    EXPECT_EQ(1, st->colDefIndex("FLD_NAME"));
    EXPECT_EQ(1, st->colDefIndex("fld_name"));
    EXPECT_EQ(0, st->colDefIndex("Fld_Id"));
    EXPECT_EQ(-1, st->colDefIndex("FLD_NAM"));
    EXPECT_EQ(-1, st->colDefIndex(nullptr));
}

TEST_P(SessionTest, NamesSortBytewise) {
    int id = 1;
    for (const char* name : {"b", "a", "_x", "B", "A b", "Ab"})
        ASSERT_EQ(1, insertField(session(), id++, name));
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    ASSERT_EQ(6, st->execute("SELECT FLD_NAME FROM ZRF_FLD WHERE FLD_ID > 0 ORDER BY FLD_NAME"));
    std::string order;
    for (int r = 0; r < 6; ++r) order += std::string(st->column(r, 0).data()) + ",";
    EXPECT_EQ("A b,Ab,B,_x,a,b,", order);
}

TEST_P(SessionTest, BoundValuesNeverChangeTheStatement) {
    ASSERT_EQ(1, insertField(session(), 1, "O'Brien"));
    ASSERT_EQ(1, insertField(session(), 2, "Smith"));
    const char* byName = "SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = ?";
    EXPECT_EQ(1, queryInt(byName, {"O'Brien"}));
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    EXPECT_EQ(0, st->execute(byName, {"x' OR '1'='1"}));
    EXPECT_EQ(0, st->execute(byName, {"Smith'; DELETE FROM ZRF_FLD; --"}));
    EXPECT_EQ(3, countRows("ZRF_FLD"));

    // A value far wider than any column is handled; reading it into a small buffer cuts it.
    std::string wide(5000, 'w');
    EXPECT_EQ(0, st->execute(byName, {wide}));
    ASSERT_EQ(1, st->execute("SELECT FLD_NAME, ? FROM ZRF_FLD WHERE FLD_ID = 1", {wide}));
    EXPECT_EQ(5001, st->column(0, 1).length());
    char name[121];
    EXPECT_EQ(1, st->column(0, 1).getData(name, sizeof name));
    EXPECT_EQ(120u, std::string(name).size());
    unsigned char bytes[16];
    size_t copied = 0;
    EXPECT_EQ(1, st->column(0, 0).getData(bytes, sizeof bytes, &copied));
    EXPECT_EQ(7u, copied);

    // A text holding a NUL byte is refused on both back ends.
    EXPECT_LT(st->execute(byName, {std::string("Smith\0x", 7)}), 0);
    EXPECT_GT(session().getErrorCount(), 0);

    // NULL and integers bind as well.
    EXPECT_EQ(
        1, exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (?, ?, ?)", {3, "N", nullptr}));
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_COMMENT IS NULL AND FLD_ID = ?", {3}));
}

TEST_P(SessionTest, TextBytesComeBackUnchanged) {
    // Bytes of the process encoding (ISO-8859-1), a backslash and a quote.
    const std::string text = "caf\xe9 \\n 'q'";
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (9, ?, 'a\\b')", {text}));
    EXPECT_EQ(text, queryText("SELECT FLD_NAME FROM ZRF_FLD WHERE FLD_ID = 9"));
    EXPECT_EQ("a\\b", queryText("SELECT FLD_COMMENT FROM ZRF_FLD WHERE FLD_ID = 9"));  // backslash stays
}

TEST_P(SessionTest, TransactionsCommitAndRollBack) {
    ZRSesDBBase& s = session();
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(1, s.commitTransaction());  // none open: no-op
    EXPECT_EQ(1, s.rollbackTransaction());

    ASSERT_EQ(1, s.beginTransaction());
    EXPECT_TRUE(s.inTransaction());
    EXPECT_EQ(1, s.beginTransaction());  // already open: no-op
    ASSERT_EQ(1, insertField(s, 1, "GONE"));
    ASSERT_EQ(1, s.rollbackTransaction());
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_ID = 1"));

    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 2, "KEPT"));
    ASSERT_EQ(1, s.commitTransaction());
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_ID = 2"));

    // A failing statement does not abort the transaction: the next statement runs and the commit keeps
    // the rows before and after it.
    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 3, "BEFORE"));
    EXPECT_LT(exec("INSERT INTO ZRF_FLD (FLD_ID) VALUES (2)"), 0);  // duplicate key
    EXPECT_LT(exec("SELECT NOPE FROM ZRF_FLD"), 0);
    ASSERT_EQ(1, insertField(s, 4, "AFTER"));
    ASSERT_EQ(1, s.commitTransaction());
    EXPECT_EQ(3, countRows("ZRF_FLD", "FLD_ID > 0"));
}

// Each transaction has a number of its own, among every session's in the process, held while it is
// open: begun by the session's begin, by its begin unless busy, or by a statement (a read snapshot's).
TEST_P(SessionTest, EachTransactionHasANumberOfItsOwn) {
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_TRUE(other);
    EXPECT_EQ(0u, session().transactionNumber());
    std::vector<uint64_t> seen;
    const auto begins = std::vector<std::function<int(ZRSesDBBase&)>>{
        [](ZRSesDBBase& s) { return s.beginTransaction(); },
        [](ZRSesDBBase& s) {
            bool busy = false;
            return s.beginTransactionUnlessBusy(&busy);
        },
        [](ZRSesDBBase& s) { return zr::db::beginReadTransaction(s); },
    };
    for (const auto& begin : begins) {
        for (ZRSesDBBase* s : {&session(), other.get()}) {
            ASSERT_EQ(1, begin(*s));
            const uint64_t number = s->transactionNumber();
            EXPECT_NE(0u, number);
            EXPECT_GE(qorv::testing::countRows(*s, "ZRF_FLD", "FLD_ID = 0"), 0);
            EXPECT_EQ(number, s->transactionNumber());
            for (uint64_t earlier : seen) EXPECT_NE(earlier, number);
            seen.push_back(number);
            ASSERT_EQ(1, s->commitTransaction());
            EXPECT_EQ(0u, s->transactionNumber());
        }
    }
}

TEST_P(SessionTest, ChangesOfAnOpenTransactionAreNotSeenByOthers) {
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_TRUE(other);
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, insertField(session(), 1, "PENDING"));
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_ID = 1"));
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(1, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_ID = 1"));
}

TEST_P(SessionTest, IdentityAndProperties) {
    ZRSesDBBase& s = session();
    EXPECT_TRUE(s.isConnected());
    EXPECT_STRNE("", s.getUserName());
    ASSERT_NE(nullptr, s.getProperty(ZR_SES_SERVER));
    ASSERT_NE(nullptr, s.getProperty(ZR_SES_DB_NAME));
    EXPECT_EQ(nullptr, s.getProperty("NO_SUCH_PROPERTY"));
    EXPECT_EQ(nullptr, s.getProperty(nullptr));
    EXPECT_EQ(1, s.setProperty(ZR_SES_USER_ID, "u17"));
    EXPECT_STREQ("u17", s.getProperty(ZR_SES_USER_ID));
    EXPECT_EQ(0, s.setProperty(nullptr, "x"));

    EXPECT_EQ(nullptr, s.getServerVersion());
    ASSERT_EQ(1, s.readServerVersion());
    std::string version = s.getDescription();
    EXPECT_STREQ(s.getServerVersion(), s.getDescription());

    if (GetParam() == Backend::SQLite) {
        EXPECT_STREQ(ZR_SES_TYPE_SQLITE, s.getSessionType());
        char host[HOST_NAME_MAX + 1] = {0};
        gethostname(host, sizeof host - 1);
        EXPECT_STREQ(host, s.getProperty(ZR_SES_SERVER));
        char* real = realpath(db().location().c_str(), nullptr);
        ASSERT_NE(nullptr, real);
        EXPECT_STREQ(real, s.getProperty(ZR_SES_DB_NAME));
        free(real);
        EXPECT_EQ(0u, version.rfind("SQLite ", 0));
    } else {
        EXPECT_STREQ(ZR_SES_TYPE_PGSQL, s.getSessionType());
        EXPECT_EQ(db().name(), s.getProperty(ZR_SES_DB_NAME));
        EXPECT_NE(nullptr, std::strchr(s.getProperty(ZR_SES_SERVER), ':'));
        EXPECT_EQ(queryText("SELECT current_user"), s.getUserName());
        EXPECT_EQ(0u, version.rfind("PostgreSQL", 0));
    }

    // Another database of the same back end has another database name.
    auto other = qorv::testing::TestDatabase::create(GetParam());
    ASSERT_TRUE(other);
    EXPECT_STRNE(s.getProperty(ZR_SES_DB_NAME), other->session().getProperty(ZR_SES_DB_NAME));

    // The caller's mutex is re-entrant; the statement counter counts executes.
    ZRMutexLocker outer(s.mutex());
    ZRMutexLocker inner(s.mutex());
    EXPECT_TRUE(s.mutex().isValid());
    uint64_t before = s.statementCount();
    exec("SELECT 1");
    exec("SELEC 1");
    EXPECT_EQ(before + 2, s.statementCount());
}

TEST_P(SessionTest, DbmsSessionYieldsItsSession) {
    DbmsSession handle(&session());
    EXPECT_EQ(&session(), handle.getSessionInterface());
    EXPECT_EQ(1, handle.isUsable());
    DbmsSession none;
    EXPECT_EQ(nullptr, none.getSessionInterface());
    EXPECT_EQ(0, none.isUsable());
}

TEST_P(SessionTest, BrokenConnectionThrowsFromTransactionCalls) {
    if (GetParam() == Backend::SQLite) GTEST_SKIP() << "an embedded database has no connection to lose";
    int32_t pid = queryInt("SELECT pg_backend_pid()");
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_TRUE(other);
    qorv::testing::exec(*other, "SELECT pg_terminate_backend(?)", {pid});
    EXPECT_LT(exec("SELECT 1"), 0);
    EXPECT_FALSE(session().isConnected());
    try {
        session().beginTransaction();
        FAIL() << "no exception";
    } catch (const ZRKTExceptionBase& e) {
        EXPECT_EQ(ZRKTExceptionBase::kConnectionError, e.exitCode());
        EXPECT_NE(nullptr, std::strstr(e.text(), "begin"));
    }
    EXPECT_THROW(session().commitTransaction(), ZRKTExceptionBase);
}

// Programs exit with these codes, so they are fixed: sysexits' EX_CONFIG and EX_UNAVAILABLE.
TEST(TransportException, ExitCodesAreTheSysexitsValues) {
    EXPECT_EQ(78, ZRKTExceptionBase(ZRKTExceptionBase::kConfigurationError, "c").exitCode());
    EXPECT_EQ(69, ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError, "d").exitCode());
}

TEST(SessionOpen, SQLiteFileMustExistUnlessCreated) {
    qorv::testing::TempDir dir;
    zr::db::OpenError err;
    EXPECT_FALSE(zr::db::openSQLite(dir.file("missing.sqlite"), {}, &err));
    EXPECT_EQ(3, err.kind);
    EXPECT_NE(std::string::npos, err.text.find("missing.sqlite"));
    EXPECT_FALSE(zr::db::openSQLite("", {}, &err));
    EXPECT_EQ(2, err.kind);

    zr::db::SQLiteOptions create;
    create.create = true;
    create.user = "alice";
    create.users = {"bob", "carol"};
    auto s = zr::db::openSQLite(dir.file("new.sqlite"), create, &err);
    ASSERT_TRUE(s) << err.text;
    EXPECT_STREQ("alice", s->getUserName());
    EXPECT_EQ("alice,bob,carol", [&] {
        std::unique_ptr<ZRSqlObj> st(s->createStatement());
        std::string names;
        int n = st->execute("SELECT NAME FROM ZR_DB_USERS ORDER BY NAME");
        for (int i = 0; i < n; ++i) names += (i ? "," : "") + std::string(st->column(i, 0).data());
        return names;
    }());
    // WAL journal for files.
    EXPECT_EQ("wal", qorv::testing::queryText(*s, "PRAGMA journal_mode"));
}

TEST(SessionOpen, PostgresFailuresNeverShowThePassword) {
    const std::string secret = "s3cr3t-Pa55";
    struct Case {
        std::string conninfo;
        int kind;
    } cases[] = {
        {"host=/nonexistent/socketdir port=5 user=u password=" + secret, 3},
        {"host=127.0.0.1 port=1 password='" + secret + "' user=u", 3},
        {"postgresql://u:" + secret + "@127.0.0.1:1/db", 3},
        {"host=x password=" + secret + " bogus", 2},
        {"host=x password=" + secret + " nosuchkeyword=1", 2},
        {"password = '" + secret, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(zr::db::redactConninfo(c.conninfo));
        zr::db::OpenError err;
        zr::db::PostgresOptions options;
        options.entry = "rules";
        EXPECT_FALSE(zr::db::openPostgres(c.conninfo, options, &err));
        EXPECT_EQ(c.kind, err.kind) << err.text;
        EXPECT_NE(std::string::npos, err.text.find("\"rules\"")) << err.text;
        EXPECT_EQ(std::string::npos, err.text.find(secret)) << err.text;
        EXPECT_EQ(std::string::npos, zr::db::redactConninfo(c.conninfo).find(secret));
    }
    zr::db::OpenError err;
    zr::db::PostgresOptions options;
    options.password = secret;
    EXPECT_FALSE(zr::db::openPostgres("host=/nonexistent/socketdir", options, &err));
    EXPECT_EQ(std::string::npos, err.text.find(secret));
}

TEST(SessionOpen, EncodingNamesMapToPostgres) {
    EXPECT_EQ("LATIN1", zr::db::pgEncodingName("ISO-8859-1"));
    EXPECT_EQ("UTF8", zr::db::pgEncodingName("UTF-8"));
    EXPECT_EQ("WIN1252", zr::db::pgEncodingName("windows-1252"));
    EXPECT_EQ("LATIN9", zr::db::pgEncodingName("ISO-8859-15"));
    EXPECT_EQ("", zr::db::pgEncodingName("no-such-encoding"));
}

// A process encoding PostgreSQL has no name for (EBCDIC, UTF-16) is refused before connecting, instead
// of the server silently answering in its own encoding.
TEST(SessionOpen, ProcessEncodingWithoutPostgresNameIsRefused) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    for (const char* name : {"IBM037", "UTF-16"}) {
        SCOPED_TRACE(name);
        const QORV::UTIK::I18NEncodingContext* context = I18NEncoding::GetContext(name);
        ASSERT_NE(nullptr, context);
        ASSERT_TRUE(I18NEncoding::SetDefaultContext(context));
        zr::db::OpenError err;
        EXPECT_FALSE(zr::db::openPostgres("host=/nonexistent dbname=x", {}, &err));
        EXPECT_EQ(2, err.kind);
        EXPECT_NE(std::string::npos, err.text.find(context->GetName())) << err.text;
    }
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(before));
}

// After the process default encoding changed, an open connection follows it; texts then travel in the
// new encoding. A default PostgreSQL cannot name leaves the connection as it was.
TEST_P(SessionTest, ClientEncodingFollowsTheProcessDefault) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    auto shown = [&] { return isPostgres() ? queryText("SHOW client_encoding") : std::string("-"); };
    const std::string start = shown();
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("UTF-8")));
    EXPECT_EQ(1, session().setClientEncodingToDefault());
    if (isPostgres()) {
        EXPECT_EQ("UTF8", shown());
        // Two UTF-8 bytes arrive as one character, not as two LATIN1 ones.
        EXPECT_EQ(1, queryInt("SELECT CAST(CHAR_LENGTH(?) AS INTEGER)", {ZRSqlParam("\xC3\xA9")}));
    }
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("UTF-16")));
    EXPECT_EQ(0, session().setClientEncodingToDefault());
    EXPECT_GT(session().getErrorCount(), 0);
    if (isPostgres()) {
        EXPECT_EQ("UTF8", shown());
    }
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(before));
    EXPECT_EQ(1, session().setClientEncodingToDefault());
    EXPECT_EQ(start, shown());
}

// With a client encoding other than the one the database was opened in, texts are converted both
// ways: a second session in the first encoding sees the stored character, not the client's bytes.
TEST_P(SessionTest, TextsAreConvertedBetweenTheClientAndTheDatabase) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    ASSERT_STREQ("ISO-8859-1", before->GetName());
    std::unique_ptr<ZRSesDBBase> latin = db().openSession();
    ASSERT_TRUE(latin);
    ASSERT_LE(0, exec("CREATE TABLE ZR_T_ENC (V VARCHAR(40))"));
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("UTF-8")));
    ASSERT_EQ(1, session().setClientEncodingToDefault());
    EXPECT_EQ(1, exec("INSERT INTO ZR_T_ENC (V) VALUES (?)", {ZRSqlParam("CAF\xC3\x89")}));
    EXPECT_EQ("CAF\xC3\x89", queryText("SELECT V FROM ZR_T_ENC WHERE V = ?", {ZRSqlParam("CAF\xC3\x89")}));
    EXPECT_EQ("CAF\xC9", qorv::testing::queryText(*latin, "SELECT V FROM ZR_T_ENC"));
    if (!isPostgres()) {
        // A character the database's encoding lacks, and bytes that are no UTF-8: refused, nothing stored.
        for (const char* text : {"\xE2\x82\xAC", "A\xC3"}) {
            SCOPED_TRACE(text);
            ZRSqlObj st(&session());
            EXPECT_LT(st.execute("INSERT INTO ZR_T_ENC (V) VALUES (?)", {ZRSqlParam(text)}), 0);
            ASSERT_GT(session().getErrorCount(), 0);
            EXPECT_NE(std::string::npos, session().getError(0)->text.find("UTF-8")) << session().getError(0)->text;
        }
        EXPECT_EQ(1, qorv::testing::queryInt(*latin, "SELECT COUNT(*) FROM ZR_T_ENC"));
        // A stored byte the client encoding cannot show fails the read rather than coming back changed.
        ASSERT_TRUE(I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("US-ASCII")));
        ASSERT_EQ(1, session().setClientEncodingToDefault());
        ZRSqlObj st(&session());
        EXPECT_LT(st.execute("SELECT V FROM ZR_T_ENC"), 0);
    }
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(before));
    EXPECT_EQ(1, session().setClientEncodingToDefault());
    EXPECT_EQ("CAF\xC9", queryText("SELECT V FROM ZR_T_ENC"));
}

// The session user's name is a text of the client encoding like any other: a PostgreSQL role named
// with letters outside ASCII (logged in with the server's bytes) and a SQLite user given in the
// program's encoding read as the same characters in each client encoding, and a SQLite file of
// another encoding knows the user by those characters.
TEST_P(SessionTest, TheSessionUserIsReadInTheClientEncoding) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    ASSERT_STREQ("ISO-8859-1", before->GetName());
    qorv::testing::AccentedUser accented;
    const std::string& latin = accented.latin;
    const std::string& utf8 = accented.utf8;
    std::string why;
    ASSERT_TRUE(accented.make(db(), &why)) << why;
    std::unique_ptr<ZRSesDBBase> user;
    if (isPostgres()) {
        zr::db::PostgresOptions options;
        options.user = utf8;
        zr::db::OpenError error;
        user = zr::db::openPostgres(db().location(), options, &error);
        ASSERT_TRUE(user) << error.text;
    } else {
        zr::db::SQLiteOptions options;
        options.user = latin;
        user = zr::db::openSQLite(db().location(), options);
        ASSERT_TRUE(user);
    }
    EXPECT_EQ(latin, user->getUserName());
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("UTF-8")));
    EXPECT_EQ(1, user->setClientEncodingToDefault());
    EXPECT_EQ(utf8, user->getUserName());
    if (isPostgres()) {
        EXPECT_EQ(utf8, qorv::testing::queryText(*user, "SELECT CURRENT_USER"));
    } else {
        // A UTF-8 program on a file that holds ISO-8859-1 texts.
        zr::db::SQLiteOptions options;
        options.user = utf8;
        std::unique_ptr<ZRSesDBBase> other = zr::db::openSQLite(db().location(), options);
        ASSERT_TRUE(other);
        EXPECT_EQ(utf8, other->getUserName());
        EXPECT_EQ(1, qorv::testing::queryInt(*other, "SELECT COUNT(*) FROM ZR_DB_USERS WHERE NAME = ?", {utf8}));
    }
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(before));
    EXPECT_EQ(1, user->setClientEncodingToDefault());
    EXPECT_EQ(latin, user->getUserName());
}

// A user is the same user in every client encoding, on PostgreSQL databases of either encoding (a role
// made through the database, which keeps its bytes) and on SQLite files of either: each encoding
// reads the name as its own characters, and reads it again whenever the session follows another. A
// name the client encoding cannot hold leaves the session open and usable: the user reads as no name,
// shown with the characters the encoding lacks escaped, until an encoding that holds it.
TEST_P(SessionTest, TheSessionUserIsReadAgainInEveryClientEncodingOrIsNoneThatItCannotHold) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    const QORV::UTIK::I18NEncodingContext* utf8Context = I18NEncoding::GetContext("UTF-8");
    ASSERT_STREQ("ISO-8859-1", before->GetName());
    auto repeat = [](const char* piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += piece;
        return text;
    };
    const std::string tag = "_" + qorv::testing::TestUsers::freshRoleName("u").substr(2, 8);
    const struct {
        const char* database;  // PostgreSQL: the database's encoding; SQLite: the file's
        std::string utf8;
        std::string latin;  // "": ISO-8859-1 cannot hold the name
        std::string shown;  // how ISO-8859-1 shows a name it cannot hold
    } rows[] = {
        {"UTF8", repeat("\xC3\xA9", 10) + tag, repeat("\xE9", 10) + tag, ""},
        {"LATIN1", repeat("\xC3\xA9", 10) + tag, repeat("\xE9", 10) + tag, ""},
        {"LATIN1", repeat("\xC3\xA9", 16), repeat("\xE9", 16), ""},
        {"UTF8", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1" + tag, "",
         "\\u03A9\\u03BC\\u03AD\\u03B3\\u03B1" + tag},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.database) + " " + std::to_string(r.utf8.size()) + " bytes" +
                     (r.latin.empty() ? ", not ISO-8859-1" : ""));
        const bool latinDatabase = std::string(r.database) == "LATIN1";
        // The process encoding that makes the database (or file), gives the name and opens the session
        // first: one that holds the name.
        const QORV::UTIK::I18NEncodingContext* making = latinDatabase ? before : utf8Context;
        const std::string given = latinDatabase ? r.latin : r.utf8;
        ASSERT_TRUE(I18NEncoding::SetDefaultContext(making));
        const std::string name = db().name() + (latinDatabase ? "_l1" : "_u8");
        std::unique_ptr<ZRSesDBBase> maker;
        std::unique_ptr<ZRSesDBBase> user;
        qorv::testing::TempDir dir;
        if (isPostgres()) {
            ASSERT_GE(exec(("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING '" + r.database +
                            "' LC_COLLATE 'C' LC_CTYPE 'C'")
                               .c_str()),
                      0)
                << qorv::testing::lastError(session());
            const std::string conninfo = qorv::testing::testServerConninfo() + " dbname=" + name;
            maker = zr::db::openPostgres(conninfo);
            ASSERT_TRUE(maker);
            ASSERT_LE(0, qorv::testing::exec(*maker, ("CREATE ROLE \"" + given + "\" LOGIN").c_str()))
                << qorv::testing::lastError(*maker);
            zr::db::PostgresOptions options;
            options.user = given;  // the server's bytes
            zr::db::OpenError error;
            user = zr::db::openPostgres(conninfo, options, &error);
            ASSERT_TRUE(user) << error.text;
        } else {
            zr::db::SQLiteOptions options;
            options.create = true;
            options.install = true;
            const std::string file = (dir.path() / "users.sqlite").string();
            maker = zr::db::openSQLite(file, options);
            ASSERT_TRUE(maker);
            options = {};
            options.user = given;
            user = zr::db::openSQLite(file, options);
            ASSERT_TRUE(user);
        }
        const std::string inMaking = latinDatabase ? r.latin : r.utf8;
        EXPECT_EQ(inMaking, user->getUserName());
        EXPECT_EQ("", zr::db::unheldSessionUser(*user));
        for (const QORV::UTIK::I18NEncodingContext* encoding : {before, utf8Context, before, making}) {
            SCOPED_TRACE(encoding->GetName());
            ASSERT_TRUE(I18NEncoding::SetDefaultContext(encoding));
            ASSERT_EQ(1, user->setClientEncodingToDefault()) << qorv::testing::lastError(*user);
            const bool latin = encoding == before;
            const std::string expected = latin ? r.latin : r.utf8;
            EXPECT_EQ(expected, user->getUserName());
            EXPECT_EQ(expected.empty() ? r.shown : "", zr::db::unheldSessionUser(*user));
            EXPECT_EQ(expected.empty() ? r.shown : expected, zr::db::shownSessionUser(*user));
            EXPECT_EQ(encoding->GetName(), zr::db::sessionClientEncoding(*user));
            if (isPostgres() && !expected.empty()) {
                EXPECT_EQ(expected, qorv::testing::queryText(*user, "SELECT CURRENT_USER"));
            }
            // The session reads and writes all the same.
            EXPECT_EQ(1, qorv::testing::queryInt(*user, "SELECT 1"));
        }
        user.reset();
        if (isPostgres()) {
            EXPECT_LE(0, qorv::testing::exec(*maker, ("DROP ROLE \"" + given + "\"").c_str()))
                << qorv::testing::lastError(*maker);
            maker.reset();
            EXPECT_LE(0, exec(("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str()));
        }
        maker.reset();
    }
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(before));
}

// The participant column holds 32 characters, and the records that carry a participant's name 32
// bytes of the program's encoding: a name is longer than a participant holds when it passes either.
TEST_P(SessionTest, AParticipantNameIsCountedInCharactersAndInTheProgramsBytes) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    auto repeat = [](const char* piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += piece;
        return text;
    };
    const struct {
        const char* encoding;
        std::string name;
        bool longer;
    } rows[] = {
        {"ISO-8859-1", repeat("u", 32), false},
        {"ISO-8859-1", repeat("u", 33), true},
        {"ISO-8859-1", repeat("\xE9", 32), false},
        {"ISO-8859-1", repeat("\xE9", 33), true},
        {"UTF-8", repeat("\xC3\xA9", 16), false},
        // 17 characters, which the column holds, in 34 bytes, which the records do not.
        {"UTF-8", repeat("\xC3\xA9", 17), true},
        {"UTF-8", repeat("u", 33), true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.encoding) + " " + std::to_string(r.name.size()) + " bytes");
        ASSERT_TRUE(I18NEncoding::SetDefaultContext(I18NEncoding::GetContext(r.encoding)));
        ASSERT_EQ(1, session().setClientEncodingToDefault());
        EXPECT_EQ(r.longer, zr::db::longerThanParticipant(session(), r.name.c_str()));
        if (!r.longer) {
            // The column takes what the count lets through.
            EXPECT_EQ(1, exec("INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (?, ?)",
                              {ZRSqlParam(900 + static_cast<int32_t>(&r - rows)), ZRSqlParam(r.name)}))
                << qorv::testing::lastError(session());
        }
    }
    EXPECT_FALSE(zr::db::longerThanParticipant(session(), nullptr));
    ASSERT_TRUE(I18NEncoding::SetDefaultContext(before));
    EXPECT_EQ(1, session().setClientEncodingToDefault());
}

// Names sort bytewise only under the C collation; a database with another is named in a warning.
TEST_P(SessionTest, CollationOtherThanCIsWarnedOfAtConnect) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite always compares names bytewise";
    QORV::UTIK::MessageListLog list;
    auto openCapturing = [&](const std::string& conninfo) {
        QORV::UTIK::LogMessageCapture capture(list);
        QORV::UTIK::ScopeLogger scope(capture);
        zr::db::OpenError err;
        std::unique_ptr<ZRSesDBBase> s = zr::db::openPostgres(conninfo, {}, &err);
        EXPECT_TRUE(s) << err.text;
        std::vector<std::string> texts;
        for (const auto& record : list) texts.push_back(record.GetText());
        list.Clear();
        return texts;
    };
    EXPECT_TRUE(openCapturing(db().location()).empty());

    const std::string name = db().name() + "_coll";
    ASSERT_GE(exec(("CREATE DATABASE " + name + " TEMPLATE template0 LC_COLLATE 'C.utf8' LC_CTYPE 'C.utf8'")
                       .c_str()),
              0)
        << qorv::testing::lastError(session());
    std::vector<std::string> texts = openCapturing(qorv::testing::testServerConninfo() + " dbname=" + name);
    exec(("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str());
    ASSERT_EQ(1u, texts.size());
    EXPECT_NE(std::string::npos, texts[0].find("C.utf8")) << texts[0];
}

// A SQL_ASCII database keeps bytes in no encoding: programs of different encodings would each read the
// others' texts as their own. A database in an encoding the programs cannot convert from is no better.
// Both are refused at connect, named alike whatever the program's encoding (the server would refuse
// most client encodings beside EUC_KR on its own, naming the client's).
TEST_P(SessionTest, UnusableServerEncodingIsRefusedAtConnectInEveryEncoding) {
    if (!isPostgres()) GTEST_SKIP() << "a SQLite file records the encoding of its texts";
    using QORV::UTIK::I18NEncoding;
    const struct {
        const char* encoding;
        const char* suffix;
        std::vector<std::string> named;
    } databases[] = {
        {"SQL_ASCII", "_ascii", {"SQL_ASCII", "keeps no encoding"}},
        {"EUC_KR", "_euckr", {"EUC_KR", "not supported"}},
    };
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    for (const auto& database : databases) {
        SCOPED_TRACE(database.encoding);
        const std::string name = db().name() + database.suffix;
        ASSERT_GE(exec(("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING '" + database.encoding +
                        "' LC_COLLATE 'C' LC_CTYPE 'C'")
                           .c_str()),
                  0)
            << qorv::testing::lastError(session());
        for (const char* encoding : {"ISO-8859-1", "UTF-8"}) {
            SCOPED_TRACE(encoding);
            ASSERT_TRUE(I18NEncoding::SetDefaultContext(I18NEncoding::GetContext(encoding)));
            for (bool install : {false, true}) {
                zr::db::PostgresOptions options;
                options.install = install;
                zr::db::OpenError err;
                std::unique_ptr<ZRSesDBBase> s =
                    zr::db::openPostgres(qorv::testing::testServerConninfo() + " dbname=" + name, options, &err);
                EXPECT_FALSE(s);
                EXPECT_EQ(3, err.kind);
                for (const std::string& part : database.named)
                    EXPECT_NE(std::string::npos, err.text.find(part)) << err.text;
            }
        }
        ASSERT_TRUE(I18NEncoding::SetDefaultContext(before));
        exec(("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").c_str());
    }
}

TEST_P(SessionTest, ThreadsShareOneSession) {
    // The session serialises its back end itself; each thread has its own statement objects.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<ZRSqlObj> st(session().createStatement());
            for (int i = 0; i < 25; ++i) {
                if (st->execute("SELECT OPER_ID, OPER_SYMBOL FROM ZRR_OPERATOR WHERE OPER_ID = ?", {t + i}) ==
                        1 &&
                    st->column(0, 0).asInt() == t + i) {
                    ++good;
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(100, good.load());
}

// After a full disk (or an I/O error, no memory, a busy database) SQLite may roll the whole transaction
// back by itself. Nothing of it may then be committed piecemeal, and the commit must say it failed.
TEST_P(SessionTest, TransactionRolledBackByTheDatabaseFailsItsCommit) {
    if (isPostgres()) GTEST_SKIP() << "a failing PostgreSQL statement only rolls back its own savepoint";
    ZRSesDBBase& s = session();
    ASSERT_GE(exec("CREATE TABLE FILLER (DATA BLOB)"), 0);
    int32_t pages = queryInt("PRAGMA page_count");
    const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages + 16);
    ASSERT_EQ(pages + 16, queryInt(limit.c_str()));

    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 1, "A"));
    int filled = 0;
    for (int i = 0; i < 100 && filled >= 0; ++i) filled = exec("INSERT INTO FILLER VALUES (zeroblob(8192))");
    ASSERT_LT(filled, 0);
    EXPECT_NE(std::string::npos, qorv::testing::lastError(s).find("full")) << qorv::testing::lastError(s);
    EXPECT_TRUE(s.inTransaction());
    // Refused: its transaction is gone.
    EXPECT_LT(exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (2, 'B', ' ')"), 0);
    EXPECT_EQ(0, s.commitTransaction());
    EXPECT_GT(s.getErrorCount(), 0);
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_ID IN (1, 2)"));

    // The session goes on: a new transaction commits, a statement outside one runs at once.
    ASSERT_EQ(1000000, queryInt("PRAGMA max_page_count = 1000000"));
    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 3, "C"));
    ASSERT_EQ(1, s.commitTransaction());
    ASSERT_EQ(1, insertField(s, 4, "D"));
    EXPECT_EQ(2, countRows("ZRF_FLD", "FLD_ID IN (3, 4)"));

    // Ending a transaction by a statement of its own is no failure.
    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_GE(exec("ROLLBACK"), 0);
    EXPECT_FALSE(s.inTransaction());
    EXPECT_EQ(1, insertField(s, 5, "E"));
}

// What PostgreSQL refuses SQLite refuses too, and results read the same on both.
TEST_P(SessionTest, BothBackEndsAcceptAndRefuseAlike) {
    const std::string wide(200, 'n');
    struct {
        const char* what;
        int64_t id;
        std::string name;
        bool stored;
    } rows[] = {
        {"a name at its column's width", 1, std::string(120, 'n'), true},
        {"a name wider than its column", 2, wide, false},
        {"the largest 32-bit integer", INT32_MAX, "MAX", true},
        {"the smallest 32-bit integer", INT32_MIN, "MIN", true},
        {"an integer beyond 32 bits", int64_t{INT32_MAX} + 1, "OVER", false},
        {"an integer below 32 bits", int64_t{INT32_MIN} - 1, "UNDER", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        int n =
            exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (?, ?, ' ')", {r.id, r.name});
        EXPECT_EQ(r.stored ? 1 : -1, n < 0 ? -1 : n);
        EXPECT_EQ(r.stored ? 1 : 0, countRows("ZRF_FLD", "FLD_NAME = ?", {r.name}));
    }
    EXPECT_EQ(INT32_MIN, queryInt("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = 'MIN'"));

    // LIKE minds case.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (3, 'Abc', ' ')"));
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_NAME LIKE 'abc%'"));
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_NAME LIKE 'Ab%'"));

    // Conditions read as the integers 1 and 0; a number beyond 32 bits never reads as a wrapped one.
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    ASSERT_EQ(1, st->execute("SELECT 1 = 1, 1 = 0, 4294967297"));
    EXPECT_TRUE(st->column(0, 0).isIntegral());
    EXPECT_EQ(1, st->column(0, 0).asInt());
    EXPECT_STREQ("1", st->column(0, 0).data());
    EXPECT_EQ(0, st->column(0, 1).asInt());
    EXPECT_STREQ("0", st->column(0, 1).data());
    int32_t cut = -1;
    EXPECT_EQ(0, st->column(0, 2).asInt());
    EXPECT_EQ(0, st->column(0, 2).getData(&cut));
    EXPECT_EQ(0, cut);
    long whole = 0;
    EXPECT_EQ(1, st->column(0, 2).getData(&whole));
    EXPECT_EQ(4294967297L, whole);
}

TEST_P(SessionTest, OnlyLiveSessionsAndHandlesAreFoundByAddress) {
    auto address = [](const void* p) { return reinterpret_cast<intptr_t>(p); };
    ZRSesDBBase* live = &session();
    EXPECT_EQ(zr::db::liveSessionAt(address(live)), live);
    EXPECT_EQ(zr::db::liveDbmsSessionAt(address(live)), nullptr) << "a session is not a handle";

    auto handle = std::make_unique<DbmsSession>(live);
    EXPECT_EQ(zr::db::liveDbmsSessionAt(address(handle.get())), handle.get());
    EXPECT_EQ(zr::db::liveSessionAt(address(handle.get())), nullptr) << "a handle is not a session";
    const intptr_t goneHandle = address(handle.get());
    handle.reset();
    EXPECT_EQ(zr::db::liveDbmsSessionAt(goneHandle), nullptr);

    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    const intptr_t goneSession = address(second.get());
    EXPECT_EQ(zr::db::liveSessionAt(goneSession), second.get());
    second.reset();
    EXPECT_EQ(zr::db::liveSessionAt(goneSession), nullptr);

    for (intptr_t stray : {intptr_t{0}, intptr_t{-5}, intptr_t{12345}, address(live) + 1}) {
        EXPECT_EQ(zr::db::liveSessionAt(stray), nullptr) << stray;
        EXPECT_EQ(zr::db::liveDbmsSessionAt(stray), nullptr) << stray;
    }
}

TEST_P(SessionTest, AnInjectedFaultFailsTheChosenStatementOnly) {
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    const uint64_t failedBefore = session().failedStatementCount();
    {
        zr::db::ScopedStatementFault fault(session(), 2);
        for (int id = 1; id <= 3; ++id) {
            const int rows = st->execute("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (?, ?, ' ')",
                                         {id, "F" + std::to_string(id)});
            EXPECT_EQ(id == 2 ? -1 : 1, rows) << id;
            if (id == 2) {
                ASSERT_EQ(1, session().getErrorCount());
                EXPECT_EQ(zr::db::kInjectedFailureCode, session().getError(0)->code);
                EXPECT_STREQ(zr::db::kInjectedFailureText, session().getError(0)->text.c_str());
            }
        }
        EXPECT_TRUE(fault.fired());
    }
    EXPECT_EQ(failedBefore + 1, session().failedStatementCount());
    // The failed statement never reached the database.
    ASSERT_EQ(2, st->execute("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_ID > 0 ORDER BY FLD_ID"));
    EXPECT_EQ(3, st->column(1, 0).asInt());

    // Its errors outlive a rollback for whoever reports them.
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_EQ(0, session().getErrorCount());
    session().restoreErrors(session().lastFailureErrors());
    ASSERT_EQ(1, session().getErrorCount());
    EXPECT_EQ(zr::db::kInjectedFailureCode, session().getError(0)->code);

    // Disarmed, nothing fails; a real failure counts too.
    EXPECT_EQ(1, insertField(session(), 4, "F4"));
    EXPECT_LT(st->execute("SELECT NO_SUCH_COLUMN FROM ZRF_FLD"), 0);
    EXPECT_EQ(failedBefore + 2, session().failedStatementCount());
    EXPECT_NE(zr::db::kInjectedFailureCode, session().lastFailureErrors().at(0).code);
}

TEST_P(SessionTest, AnInjectedFaultCanThrowAsALostConnectionDoes) {
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    zr::db::ScopedStatementFault fault(session(), 1, zr::db::StatementFault::Throw);
    try {
        st->execute("SELECT FLD_ID FROM ZRF_FLD");
        ADD_FAILURE() << "no exception";
    } catch (const ZRKTExceptionBase& e) {
        EXPECT_EQ(ZRKTExceptionBase::kConnectionError, e.exitCode());
        EXPECT_STREQ(zr::db::kInjectedFailureText, e.text());
    }
    EXPECT_TRUE(fault.fired());
    EXPECT_GE(st->execute("SELECT FLD_ID FROM ZRF_FLD"), 0);
}

// Only a refusal counts, a begin and a commit among them; a read that finds nothing does not, nor does a
// taken key unless asked for. The reason is the database's own text.
TEST_P(SessionTest, RefusedStatementsCountEveryRefusalABeginAndACommitIncluded) {
    if (!isPostgres()) {
        ASSERT_GE(exec("PRAGMA foreign_keys = ON"), 0);
    }
    ASSERT_GE(exec("CREATE TEMP TABLE QA_PARENT (ID INTEGER PRIMARY KEY)"), 0);
    ASSERT_GE(exec("CREATE TEMP TABLE QA_CHILD (PARENT_ID INTEGER REFERENCES QA_PARENT (ID) DEFERRABLE INITIALLY "
                   "DEFERRED)"),
              0);
    ASSERT_EQ(1, exec("INSERT INTO QA_PARENT (ID) VALUES (1)"));

    {
        const zr::db::RefusedStatements refused(&session());
        EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_NAME = 'NOT_THERE'"));
        EXPECT_FALSE(refused.any());
        EXPECT_EQ("", refused.reason());
    }
    {
        const zr::db::RefusedStatements refused(&session());
        const zr::db::RefusedStatements withDuplicates(&session(), true);
        EXPECT_EQ(-1, exec("INSERT INTO QA_PARENT (ID) VALUES (1)"));
        EXPECT_FALSE(refused.any());
        EXPECT_TRUE(withDuplicates.any());
    }
    {
        zr::db::RefusedStatements refused(&session());
        EXPECT_EQ(-1, exec("SELECT 1 FROM QA_NO_SUCH_TABLE"));
        EXPECT_TRUE(refused.any());
        std::string reason = refused.reason();
        for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(std::string::npos, reason.find("qa_no_such_table")) << reason;
        // The reason outlives a rollback, which clears the session's errors, and can be put back.
        ASSERT_EQ(1, session().beginTransaction());
        ASSERT_EQ(1, session().rollbackTransaction());
        refused.restoreErrors(session());
        ASSERT_EQ(1, session().getErrorCount());
        EXPECT_EQ(refused.reason(), session().getError(0)->text);
        refused.restart();
        EXPECT_FALSE(refused.any());
    }
    {
        // A commit the database refuses: a deferred check.
        const zr::db::RefusedStatements refused(&session());
        ASSERT_EQ(1, session().beginTransaction());
        ASSERT_EQ(1, exec("INSERT INTO QA_CHILD (PARENT_ID) VALUES (2)"));
        EXPECT_FALSE(refused.any());
        EXPECT_EQ(0, session().commitTransaction());
        EXPECT_TRUE(refused.any());
        std::string reason = refused.reason();
        for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(std::string::npos, reason.find("foreign key")) << reason;
        session().rollbackTransaction();
        EXPECT_EQ(0, countRows("QA_CHILD", "1 = 1"));
    }
    if (!isPostgres()) {
        // A begin the database refuses: a connection that may only read.
        std::unique_ptr<ZRSesDBBase> reader = db().openSession();
        ASSERT_NE(nullptr, reader);
        ASSERT_GE(qorv::testing::exec(*reader, "PRAGMA query_only = ON"), 0);
        const zr::db::RefusedStatements refused(reader.get());
        EXPECT_EQ(0, reader->beginTransaction());
        EXPECT_TRUE(refused.any());
        EXPECT_NE(std::string::npos, refused.reason().find("readonly")) << refused.reason();
    }
    EXPECT_FALSE(zr::db::RefusedStatements(nullptr).any());
}

// A unit that a program undoes and makes again after losing a race: the refusals of an attempt it
// undid count for the process only when no later attempt was stored; a refusal of the attempt that
// was stored, or of a unit that ends unstored, counts. An expected refusal never does.
TEST_P(SessionTest, RefusalsOfAnUndoneAttemptCountOnlyWhenTheUnitFails) {
    const char* refusedRead = "SELECT 1 FROM QA_NOT_THERE";
    const auto lowerCase = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    struct Case {
        const char* what;
        bool refusedAfterRetry;  // the last attempt meets a refusal too
        bool stored;
        bool counts;
    };
    const Case cases[] = {
        {"undone, then stored", false, true, false},
        {"undone, then failed", false, false, true},
        {"undone, then stored with a refusal of its own", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zr::db::RefusedInProcess process;
        {
            zr::db::RetriedUnit unit;
            EXPECT_EQ(-1, exec(refusedRead));
            EXPECT_TRUE(unit.refused());
            EXPECT_NE(std::string::npos, lowerCase(unit.reason()).find("qa_not_there")) << unit.reason();
            // Held until the unit's fate is known.
            EXPECT_FALSE(process.any());
            unit.retrying();
            EXPECT_FALSE(unit.refused());
            EXPECT_EQ(1, exec("SELECT 1"));
            if (c.refusedAfterRetry) {
                EXPECT_EQ(-1, exec(refusedRead));
                EXPECT_TRUE(unit.refused());
            }
            if (c.stored) unit.stored();
        }
        EXPECT_EQ(c.counts, process.any());
        if (c.counts) {
            EXPECT_NE(std::string::npos, lowerCase(process.reason()).find("qa_not_there")) << process.reason();
        }
    }
    {
        // An inner unit that failed inside an outer one that was undone and then stored counts for nothing;
        // an expected refusal is no refusal of the unit.
        const zr::db::RefusedInProcess process;
        zr::db::RetriedUnit outer;
        {
            zr::db::RetriedUnit inner;
            EXPECT_EQ(-1, exec(refusedRead));
        }
        EXPECT_TRUE(outer.refused());
        EXPECT_FALSE(process.any());
        outer.retrying();
        {
            const zr::db::ExpectedRefusal probe;
            EXPECT_EQ(-1, exec(refusedRead));
        }
        EXPECT_FALSE(outer.refused());
        outer.stored();
        outer.end();
        EXPECT_FALSE(process.any());
    }
    {
        // Without a unit a refusal counts at once.
        const zr::db::RefusedInProcess process;
        EXPECT_EQ(-1, exec(refusedRead));
        EXPECT_TRUE(process.any());
        EXPECT_EQ(1u, process.count());
    }
}
