// The SQL chosen by session type: legacy types through a recording session, ours on the real back ends.
#include <memory>
#include <string>

#include "pvx26base/zrdialect.h"
#include "testing/dbfixture.h"
#include "testing/recordingsession.h"

using zr::db::Dialect;

// Checks the SQL texts and join forms chosen from a session type's name, first as plain strings
// and then by running them. The table-driven tests compare each type's answers with fixed
// expectations, and the user statements also go through a recording session that keeps every text
// and its bound values. The parameterised tests take the type from a live session, build the same
// statements and execute them, so a text that reads well but does not run is caught too. Statement
// text and values travel together in a BoundSql, and both must reach execute.
TEST(Dialect, TypeNamesByExactNameAndByPrefix) {
    // Two look-ups are compared for each name. ZRSesOra9i and ZRSesDB2UDB are the rows where they
    // differ: the exact look-up answers Unknown, the prefix one still finds Oracle and DB2. The
    // lower-case zrsessqlite matches neither, so both look-ups mind case.
    struct {
        const char* type;
        Dialect exact;
        Dialect join;
    } cases[] = {
        {"ZRSesOra7", Dialect::Oracle, Dialect::Oracle},
        {"ZRSesOra8", Dialect::Oracle, Dialect::Oracle},
        {"ZRSesOra9i", Dialect::Unknown, Dialect::Oracle},  // the map reader compares by prefix
        {"ZRSesSybCT", Dialect::Sybase, Dialect::Sybase},
        {"ZRSesSybDB", Dialect::Sybase, Dialect::Sybase},
        {"ZRSesMS6", Dialect::Sybase, Dialect::Sybase},
        {"ZRSesDB2", Dialect::DB2, Dialect::DB2},
        {"ZRSesDB2UDB", Dialect::Unknown, Dialect::DB2},
        {"ZRSesODBC", Dialect::ODBC, Dialect::ODBC},
        {"ZRSesInf", Dialect::Informix, Dialect::Informix},
        {"ZRSesSQLite", Dialect::SQLite, Dialect::SQLite},
        {"ZRSesPgSQL", Dialect::PostgreSQL, Dialect::PostgreSQL},
        {"zrsessqlite", Dialect::Unknown, Dialect::Unknown},
        {"", Dialect::Unknown, Dialect::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.exact, zr::db::dialectOf(c.type)) << c.type;
        EXPECT_EQ(c.join, zr::db::joinDialectOf(c.type)) << c.type;
        // Being known follows the exact look-up, not the prefix one: ZRSesOra9i joins as Oracle
        // and still is no known type.
        EXPECT_EQ(c.exact != Dialect::Unknown, zr::db::isKnownSessionType(c.type)) << c.type;
    }
    EXPECT_EQ(Dialect::Unknown, zr::db::dialectOf(nullptr));
    // Only exactly "ZRSesOra8" leaves the database name out of the repository key.
    for (const char* type : {"ZRSesOra7", "ZRSesOra8i", "ZRSesDB2", "ZRSesSQLite", "ZRSesPgSQL", ""}) {
        // ZRSesOra8i is in the list because a prefix comparison would wrongly treat it as
        // ZRSesOra8.
        EXPECT_TRUE(zr::db::repositoryKeyHasDatabaseName(type)) << type;
    }
    EXPECT_FALSE(zr::db::repositoryKeyHasDatabaseName("ZRSesOra8"));
    // Literals only for the legacy types: our two bind their values.
    EXPECT_EQ("'it''s'", zr::db::toDatabaseString("ZRSesOra8", "it''s"));
    // ZRSesOther gets the empty text as well, so an empty result does not by itself mean that the
    // type binds its values.
    for (const char* type : {"ZRSesSQLite", "ZRSesPgSQL", "ZRSesOther"}) {
        EXPECT_EQ("", zr::db::toDatabaseString(type, "it''s")) << type;
    }
    EXPECT_EQ("x", zr::db::fromDatabaseString("ZRSesSQLite", "x"));
}

// The statements each type runs for the user checks, as a recording session sees them: the legacy
// types' texts word for word, ours with markers and the names bound.
TEST(Dialect, UserStatementsOfEveryType) {
    struct Case {
        const char* type;
        const char* insert;     // insertSessionUserStatement(type, 7, "jo'e")
        const char* condition;  // currentUserExpression(type, "jo'e")
        const char* exists;     // userExistsQuery(type, userNameCase(type, "an'n"))
        // refuses and upper are the expected answers of the two flag functions. binds says whether
        // the values travel beside the text or are written into it as literals.
        bool refuses, upper, binds;
    } cases[] = {
        {"ZRSesODBC", "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (7, USER)",
         "USER", "SELECT USER() FROM ZR_PRODUCT_MSTR WHERE FLAG_CURR_VER > 0", true, false, false},
        {"ZRSesInf", "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (7, USER)", "USER",
         "SELECT username FROM sysusers WHERE username = 'an''n' UNION SELECT username FROM sysusers WHERE "
         "username = USER",
         false, false, false},
        {"ZRSesDB2", "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (7, USER)", "USER",
         "SELECT 'AN''N' FROM ZR_PRODUCT_MSTR WHERE FLAG_CURR_VER > 0", true, true, false},
        {"ZRSesMS6", "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (7, 'jo''e')",
         "'jo''e'",
         "SELECT newOwner.name FROM sysusers owner, sysusers newOwner WHERE owner.uid = user_id() AND "
         "newOwner.name = 'an''n' AND newOwner.gid = owner.gid",
         false, false, false},
        {"ZRSesOra8",
         "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) SELECT 7, USER FROM DUAL",
         "(SELECT user FROM DUAL)",
         "SELECT grantee FROM dba_role_privs WHERE grantee <> 'SYS' AND grantee = 'AN''N' AND granted_role = "
         "(SELECT granted_role FROM user_role_privs WHERE rownum = 1)",
         false, true, false},
        {"ZRSesSQLite", "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (?, ?) ON CONFLICT DO NOTHING",
         "?",
         "SELECT NAME FROM ZR_DB_USERS WHERE NAME = ?", false, false, true},
        {"ZRSesPgSQL", "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (?, ?) ON CONFLICT DO NOTHING",
         "?",
         "SELECT rolname FROM pg_roles WHERE rolname = ? AND rolcanlogin", false, false, true},
    };
    using Values = std::vector<std::vector<std::string>>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each row gets a fresh session, so its recorded statements are numbered from 0.
        qorv::testing::RecordingSession s(c.type, "jo'e");
        std::unique_ptr<ZRSqlObj> st(s.createStatement());
        const char* type = s.getSessionType();
        std::string user = s.getUserName();
        zr::db::BoundSql insert = zr::db::insertSessionUserStatement(type, 7, user);
        st->execute(insert.sql.c_str(), insert.params);
        // This is only the right-hand side of a comparison: USER, a quoted literal, a subselect or
        // a marker. The caller puts it after an equals sign and must pass its params along with
        // the finished text.
        zr::db::BoundSql condition = zr::db::currentUserExpression(type, user);
        st->execute(
            ("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = " + condition.sql).c_str(),
            condition.params);
        // The name goes through userNameCase before the query is built. For ZRSesOra8 and
        // ZRSesDB2, an'n becomes AN'N and then, with its quote doubled, the literal 'AN''N'.
        zr::db::BoundSql exists = zr::db::userExistsQuery(type, zr::db::userNameCase(type, "an'n"));
        st->execute(exists.sql.c_str(), exists.params);
        // This must stop the test on a mismatch, because the checks below index the three recorded
        // statements.
        ASSERT_EQ(3u, s.statements().size());
        EXPECT_EQ(c.insert, s.statements()[0]);
        EXPECT_EQ(
            std::string("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ") + c.condition,
            s.statements()[1]);
        EXPECT_EQ(c.exists, s.statements()[2]);
        // Values(3) is three empty lists, one for each statement, so the legacy types must bind
        // nothing at all. The recording session gives bound values as text, hence "7" for the
        // integer id.
        const Values bound = c.binds ? Values{{"7", "jo'e"}, {"jo'e"}, {"an'n"}} : Values(3);
        EXPECT_EQ(bound, s.boundValues());
        EXPECT_EQ(c.refuses, zr::db::refusesUsersWithFlag(c.type));
        EXPECT_EQ(c.upper, zr::db::upperCasesUserNames(c.type));
    }
    // An unknown type has no user statements.
    for (const zr::db::BoundSql& b :
         {zr::db::insertSessionUserStatement("ZRSesOther", 7, "joe"),
          zr::db::currentUserExpression("ZRSesOther", "joe"), zr::db::userExistsQuery("ZRSesOther", "ann")}) {
        EXPECT_EQ("", b.sql);
        EXPECT_TRUE(b.params.empty());
    }
}

TEST(Dialect, UserListsAndMapJoinsOfEveryType) {
    // The outer join sits in one of two places: either joinText holds an ANSI join and condition
    // is empty, or condition holds the (+) or =* terms. The unknown ZRSesNew gets the ISNULL and
    // =* form but an empty user list.
    struct Case {
        const char* type;
        const char* list;
        const char* nullFunction;
        bool ansiJoin;
        const char* condition;
    } cases[] = {
        {"ZRSesOra7",
         "select grantee from sys.dba_role_privs where grantee <> 'SYS' and granted_role = ( select "
         "GRANTED_ROLE "
         "from SYS.USER_ROLE_PRIVS where ROWNUM=1)",
         "NVL", false, " AND cd.CNTL_ID (+)= me.OP_CNTL_ID AND om.OUTPUT_CNTL_ID (+)= me.OUTPUT_CNTL_ID"},
        {"ZRSesSybCT",
         "select newOwner.name from sysusers owner,  sysusers newOwner  where owner.uid = user_id() and  "
         "newOwner.uid "
         "<> owner.uid and  newOwner.gid = owner.gid and  newOwner.uid <> newOwner.gid",
         "ISNULL", false, " AND cd.CNTL_ID =* me.OP_CNTL_ID AND om.OUTPUT_CNTL_ID =* me.OUTPUT_CNTL_ID"},
        {"ZRSesDB2", "select distinct grantee from syscat.tabauth where granteetype = 'U'", "VALUE", true,
         ""},
        {"ZRSesODBC", "select distinct grantee from syscat.tabauth where granteetype = 'U'", "VALUE", true,
         ""},
        {"ZRSesInf", "", "ISNULL", false,
         " AND cd.CNTL_ID =* me.OP_CNTL_ID AND om.OUTPUT_CNTL_ID =* me.OUTPUT_CNTL_ID"},
        {"ZRSesSQLite", "SELECT NAME FROM ZR_DB_USERS ORDER BY NAME", "COALESCE", true, ""},
        {"ZRSesPgSQL",
         "SELECT rolname FROM pg_roles WHERE rolcanlogin AND rolname NOT LIKE 'pg\\_%' ORDER BY rolname",
         "COALESCE", true, ""},
        {"ZRSesNew", "", "ISNULL", false,
         " AND cd.CNTL_ID =* me.OP_CNTL_ID AND om.OUTPUT_CNTL_ID =* me.OUTPUT_CNTL_ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.list, zr::db::globalUserListQuery(c.type));
        zr::db::OuterJoinForm f = zr::db::mapOuterJoinForm(c.type);
        EXPECT_STREQ(c.nullFunction, f.nullFunction);
        EXPECT_STREQ(c.nullFunction, zr::db::nullFunction(c.type));
        // Only the kind of join is checked here; that the whole text fits into a query is shown by
        // MapOuterJoinRuns.
        EXPECT_EQ(c.ansiJoin, std::string(f.joinText).find("LEFT OUTER JOIN") != std::string::npos);
        EXPECT_STREQ(c.condition, f.condition);
    }
}

// Our two types' statements run on the real back ends.
using DialectDbTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(DialectDbTest);

// Names that quotes or SQL text would break stay plain values on the real back ends.
TEST_P(DialectDbTest, UserStatementsRun) {
    const char* type = session().getSessionType();
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    // Returns the row count of a change or a query, negative on failure. All calls share one
    // statement object, so a result must be read before the next run replaces it.
    auto run = [&](const zr::db::BoundSql& b) {
        int n = st->execute(b.sql.c_str(), b.params);
        EXPECT_GE(n, 0) << b.sql << ": " << qorv::testing::lastError(session());
        return n;
    };
    // Gives -1 unless exactly one participant matches. Putting text in front of the fragment
    // leaves its single marker and single value paired.
    auto idOf = [&](const std::string& user) {
        zr::db::BoundSql c = zr::db::currentUserExpression(type, user);
        c.sql = "SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = " + c.sql;
        return run(c) == 1 ? st->column(0, 0).asInt() : -1;
    };
    std::string user = session().getUserName();
    // The insert ends in ON CONFLICT DO NOTHING, which reports 0 rows on a conflict, so 1 shows
    // that the row was really stored.
    ASSERT_EQ(1, run(zr::db::insertSessionUserStatement(type, 7, user)));
    EXPECT_EQ(7, idOf(user));
    for (const std::string odd : {"O'Hara", "x' OR '1'='1", "a');DELETE FROM ZR_PARTICIPANT--"}) {
        SCOPED_TRACE(odd);
        ASSERT_EQ(1, run(zr::db::insertSessionUserStatement(type, 8, odd)));
        EXPECT_EQ(8, idOf(odd));
        // Reads the name back by id, since idOf would also succeed if insert and look-up altered
        // the name in the same way.
        EXPECT_EQ(odd, queryText("SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = 8"));
        // Id 8 is used again for the next name, so its row has to go first.
        ASSERT_EQ(1, exec("DELETE FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = 8"));
        // Users are looked for in ZR_DB_USERS or pg_roles, and none has such a name. Were the OR
        // '1'='1' text taken as SQL, rows would come back.
        EXPECT_EQ(0, run(zr::db::userExistsQuery(type, odd)));
    }
    EXPECT_EQ(1, run(zr::db::userExistsQuery(type, user)));
    EXPECT_EQ(0, run(zr::db::userExistsQuery(type, "no such user")));

    int n = st->execute(zr::db::globalUserListQuery(type).c_str());
    ASSERT_GT(n, 0);
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || user == st->column(i, 0).data();
    EXPECT_TRUE(found);
}

TEST_P(DialectDbTest, MapOuterJoinRuns) {
    // Both fields must exist, because the query joins ofld and ifld with plain equalities and
    // would drop an entry lacking either.
    ASSERT_EQ(1, qorv::testing::insertField(session(), 1, "OUT"));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 2, "IN"));
    ASSERT_EQ(
        1, exec("INSERT INTO ZR_CMPNT (NAME, VERSION, DESCRIPTION, ID, TYPE) VALUES ('M', 1, ' ', 5, 29)"));
    // Operation control 999 and output control -1 have no rows: the outer joins keep the entry.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MAP_ENTRY VALUES (5, 1, 2, 0, 0, 999, -1)"));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MAP_ENTRY VALUES (5, 2, 1, 0, 0, 1, 0)"));
    zr::db::OuterJoinForm f = zr::db::mapOuterJoinForm(session().getSessionType());
    std::string nf = f.nullFunction;
    // ZRF_MAP_ENTRY me has to stay last in the FROM list: joinText follows it directly, and an
    // ANSI join's ON clause can name me only when it is the table being joined. ORDER BY 11 sorts
    // by the eleventh selected column, me.OUTPUT_FLD_ID.
    std::string sql =
        "SELECT m.NAME, m.VERSION, m.DESCRIPTION, ofld.FLD_NAME, ifld.FLD_NAME, me.ACCESS_MODE, "
        "me.SUBSCRIPT, " +
        nf + "(cd.CNTL_NAME, ''), cd.CNTL_TYPE, " + nf +
        "(om.CNTL_NAME, ''), me.OUTPUT_FLD_ID FROM ZRF_FLD ofld, ZRF_FLD ifld, ZR_CMPNT m, "
        "ZRF_MAP_ENTRY me" +
        f.joinText +
        " WHERE me.MAP_ID = 5 AND m.TYPE = 29 AND m.ID = me.MAP_ID AND m.VERSION > 0 AND "
        "ofld.FLD_ID = me.OUTPUT_FLD_ID AND ifld.FLD_ID = me.INPUT_FLD_ID" +
        f.condition + " ORDER BY 11";
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    // With inner joins the entry whose controls are missing would vanish and only one row would
    // come back.
    ASSERT_EQ(2, st->execute(sql.c_str())) << qorv::testing::lastError(session());
    EXPECT_STREQ("", st->column(0, 7).data());
    // CNTL_TYPE is selected without the null function, so the NULL made by the outer join shows
    // here, while the two names beside it read as empty texts.
    EXPECT_TRUE(st->column(0, 8).isNull());
    EXPECT_STREQ("", st->column(0, 9).data());
    EXPECT_STREQ("LOWER_CASE", st->column(1, 7).data());
    EXPECT_EQ(6, st->column(1, 8).asInt());
    EXPECT_STREQ("NONE", st->column(1, 9).data());
}

namespace {

// On SQLite the setting is read before and after the statement runs. It belongs to the connection,
// so the statement and both reads have to use the same session.
TEST_P(DialectDbTest, TemporaryStorageCanBeKeptInMemory) {
    const std::string sql = zr::db::memoryTemporaryStorageStatement(session().getSessionType());
    if (isPostgres()) {
        // The server keeps its temporary files; the client writes none.
        EXPECT_EQ(sql, "");
        return;
    }
    ASSERT_FALSE(sql.empty());
    // Starting from 0 shows that the later 2 comes from the statement and was not set when the
    // session opened.
    EXPECT_EQ(queryInt("PRAGMA temp_store"), 0);
    std::unique_ptr<ZRSqlObj> statement(session().createStatement());
    ASSERT_GE(statement->execute(sql.c_str()), 0);
    // 2 is MEMORY: temporary tables, indices and spilled sorts stay in memory.
    EXPECT_EQ(queryInt("PRAGMA temp_store"), 2);
}

}  // namespace
