// What the driver does against a database: the connection, the existence test, the conflict prompt,
// the data type names of old files and the nested transactions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <kti26/zrktcontext.h>
#include <permcapi/permcapi.h>
#include <xrformats/zrfmgr.h>
#include <xrperms/zrpermissions.h>

#include "fiekit.h"
#include "fmgr/tests/fmgrkit.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/recordingsession.h"
#include "testing/sessionsconf.h"
#include "testing/testusers.h"
#include "toolconnect.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::TestDatabase;

// Builds the key that the existence test looks up. A name longer than the field is cut by snprintf
// and still ends in a zero. The version matters to the map cases below; the other kinds leave it
// at 0.
ZRFInventoryItem Item(const std::string& name, int type, int version = 0) {
    ZRFInventoryItem item;
    std::snprintf(item.name, sizeof item.name, "%s", name.c_str());
    item.type = type;
    item.version = version;
    return item;
}

// ---- connection ----

// Delegates to the standard step and keeps what it was asked for.
class RecordingConnector : public qorv::tools::Connector {
  public:
    // The request is recorded before it is passed on, so an attempt that fails or throws is
    // counted too.
    qorv::tools::Connection connect(const std::string& contextName, const std::string& locator,
                                    const std::string& entry) override {
        calls.push_back({contextName, locator, entry});
        return Connector::connect(contextName, locator, entry);
    }
    struct Call {
        std::string context, locator, entry;
    };
    // One entry per request, in order. Its size tells whether a second Connect() went out for a
    // new connection.
    std::vector<Call> calls;
};

// The parameter is only the back end. The test needs two databases at once, so it creates them
// itself instead of taking a fixture's single one.
class ConnectTest : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, ConnectTest,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qorv::testing::backendParamName);

// Two databases with the same entry name, each with its own configuration file: the environment
// leads to A, the locator to B. The name of the database reached therefore tells which way the
// configuration was found.
TEST_P(ConnectTest, TheLocatorNamesTheConfigurationElseTheDefaultContextFindsIt) {
    std::string why;
    // A back end that cannot be had here skips the test and gives the reason. Once the first
    // database exists, failing to get the second is an error, not a skip.
    std::unique_ptr<TestDatabase> a = TestDatabase::create(GetParam(), true, &why);
    if (!a) GTEST_SKIP() << why;
    std::unique_ptr<TestDatabase> b = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(b) << why;
    const std::string nameA = a->session().getProperty(ZR_SES_DB_NAME);
    const std::string nameB = b->session().getProperty(ZR_SES_DB_NAME);
    // With equal names the comparison at the end of the loop would hold whichever database was
    // opened.
    ASSERT_NE(nameA, nameB);
    qorv::testing::TempDir confA, confB;
    qorv::testing::SessionsConfEntry entry;
    entry.section = "fmtport";
    qorv::testing::ScopedEnv conf("QORV_SESSION_CONFIG", qorv::testing::writeSessionsConf(confA.path().string(), *a, {entry}));
    // B's file is written but its path goes into no environment variable, so only the locator can
    // lead there.
    qorv::testing::writeSessionsConf(confB.path().string(), *b, {entry});

    for (const bool withLocator : {true, false}) {
        SCOPED_TRACE(withLocator);
        fiekit::IeInDir env;
        RecordingConnector connector;
        env.ie().SetConnector(&connector);
        if (withLocator) env.ie().m_contextLocator = confB.path().string();
        ASSERT_EQ(1, env.ie().Connect());
        ASSERT_EQ(1u, connector.calls.size());
        // Just one of context and locator is filled: a set locator leaves the context empty, and
        // without a locator the context is "DefaultContext". The entry is "fmtport" both ways.
        EXPECT_EQ(withLocator ? "" : "DefaultContext", connector.calls[0].context);
        EXPECT_EQ(withLocator ? confB.path().string() : "", connector.calls[0].locator);
        EXPECT_EQ("fmtport", connector.calls[0].entry);
        ASSERT_NE(nullptr, env.ie().GetSession());
        // The recorded arguments show only what was asked for; this shows which database the
        // session really reached.
        EXPECT_EQ(withLocator ? nameB : nameA, env.ie().GetSession()->getProperty(ZR_SES_DB_NAME));
        ASSERT_NE(nullptr, env.ie().GetFormatterManager());
        EXPECT_EQ(0, env.ie().GetFormatterManager()->GetErrorNo());
        // Asked again, nothing new is opened.
        ASSERT_EQ(1, env.ie().Connect());
        EXPECT_EQ(1u, connector.calls.size());
    }
}

// ---- existence test, data type names, conflict prompt ----

class ComponentsTest : public qorv::testing::TwoUserDbTest {
  protected:
    // A skip or fatal failure in the base SetUp() returns only from that function, so it has to be
    // checked here before the owner's session is used.
    void SetUp() override {
        TwoUserDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_fmgr = std::make_unique<ZRFMgrDB>(&ownerSession(), 0);
        ASSERT_EQ(0, m_fmgr->GetErrorNo());
    }
    // The manager was built on the owner's session, so it goes before the base fixture tears down.
    // After an early return from SetUp() the pointer is null and the reset does nothing.
    void TearDown() override {
        m_fmgr.reset();
        TwoUserDbTest::TearDown();
    }
    ZRFMgrDB& mo() { return *m_fmgr; }

    // One component of every kind, made by OWNER.
    void makeOneOfEach() {
        using namespace cntlkit;
        using namespace fmgrkit;
        // A failed ASSERT leaves only this lambda, so the remaining components are still
        // attempted. Callers must check HasFatalFailure() afterwards.
        auto ok = [this](short result, const char* what) { ASSERT_EQ(1, result) << what << " " << mo().GetErrorNo(); };
        ZRFMgrFieldInfo field = fieldRecord("FLD");
        ok(mo().CreateField(&field), "field");
        // The literal comes before the default control below, which refers to it by the name LIT.
        ZRFMgrLiteralInfo literal = literalRecord("LIT", ",");
        ok(mo().CreateLiteral(&literal), "literal");
        ZRFMgrParseControlInfo parse = parseRecord("PC");
        ok(mo().CreateParseControl(&parse, 0), "parse control");
        ZRFMgrFormatInfo format = formatRecord("FMT", true);
        ZRFMgrFlatFormatInfo flat = flatRecord();
        ok(mo().CreateFormat(&format, &flat, 0), "format");
        auto type = blank<ZRFMgrUserDefTypeInfo>();
        put(type.userDefTypeName, "UDT");
        put(type.nativeTypeName, "Ascii_String");
        put(type.validationRoutineName, "chk");
        ok(mo().CreateUserDefinedType(&type), "user-defined type");
        ZRFMgrDefaultCntlInfo def = deflt("DEF", "LIT", "");
        ok(mo().CreateDefaultCntl(&def), "default");
        ZRFMgrUserExitCntlInfo exit = userExit("EXIT", "routine");
        ok(mo().CreateUserExitCntl(&exit), "user exit");
        ZRFMgrPrePostFixCntlInfo fix = affix("FIX", "", "<", 1);
        ok(mo().CreatePrePostFixCntl(&fix), "pre/post-fix");
        ZRFMgrLengthCntlInfo len = length("LEN", "", "_", 8);
        ok(mo().CreateLengthCntl(&len), "length");
        ZRFMgrMathExpCntlInfo mathCntl = math("MATH", 2);
        ok(mo().CreateMathExpCntl(&mathCntl), "math");
        ZRFMgrSubstituteCntlInfo sub = substitute("SUB", "", "a", "", "b");
        ok(mo().CreateSubstituteCntl(&sub), "substitute");
        ZRFMgrSubStringCntlInfo substr = substring("SUBSTR", 1, 2, "", "*");
        ok(mo().CreateSubStringCntl(&substr), "substring");
        ZRFMgrTrimCntlInfo trimCntl = trim("TRIM", "", " ", 3);
        ok(mo().CreateTrimCntl(&trimCntl), "trim");
        ZRFMgrCollectionCntlInfo coll = collection("COLL");
        ok(mo().CreateCollectionCntl(&coll), "collection");
        ZRFMgrOutMstrCntlInfo om = master("OM", 1);
        ok(mo().CreateOutMstrCntl(&om, 0), "output master");
        // One name in two versions, with a gap at 2, so that a lookup can hit a version, miss one,
        // or ask for none in particular.
        for (int version : {1, 3}) {
            auto map = blank<ZRFMgrMapInfo>();
            put(map.mapName, "M");
            map.mapVersion = version;
            ok(mo().CreateMap(&map), "map");
        }
        auto group = blank<ZRFMgrFormatGroupInfo>();
        put(group.groupName, "GROUP");
        ok(mo().CreateFormatGroup(&group), "format group");
        ZRFMgrPluginInfo plugin;
        // The record is cleared as a whole before it is filled, so fields not set here are zero.
        // The library and factory names pass their own field sizes to put(), where the other calls
        // rely on its default.
        std::memset(&plugin, 0, sizeof plugin);
        put(plugin.pluginName, "PLUG");
        put(plugin.pluginLibraryName, "libx.so", sizeof plugin.pluginLibraryName);
        put(plugin.pluginFactoryName, "makeX", sizeof plugin.pluginFactoryName);
        plugin.pluginAppId = 7;
        ok(mo().CreatePlugin(&plugin), "plug-in");
    }

  private:
    std::unique_ptr<ZRFMgrDB> m_fmgr;
};
QORV_DB_TEST_BACKENDS(ComponentsTest);

// Looks up each component by its type number and name, then varies one part of the key at a time:
// name, type, version and manager.
TEST_P(ComponentsTest, EveryKindIsFoundByTypeAndName) {
    makeOneOfEach();
    ASSERT_FALSE(HasFatalFailure());
    // Some components answer to two type numbers: LIT to 4 and 7, OM to 3 and 8. The map is asked
    // for with version 0 and is found, although only versions 1 and 3 are stored.
    const std::vector<std::pair<int, std::string>> existing = {
        {1, "FMT"},   {2, "PC"},     {3, "OM"},    {4, "LIT"},     {5, "FLD"},    {6, "UDT"},
        {7, "LIT"},   {8, "OM"},     {9, "DEF"},   {10, "EXIT"},   {11, "FIX"},   {12, "LEN"},
        {13, "MATH"}, {14, "SUB"},   {15, "SUBSTR"}, {16, "TRIM"}, {17, "COLL"},  {18, "M"},
        {20, "GROUP"}, {22, "PLUG"},
    };
    for (const auto& [type, name] : existing) {
        SCOPED_TRACE(std::to_string(type) + " " + name);
        EXPECT_EQ(1, ZRFComponentExists(&mo(), Item(name, type)));
        // The longer name shares its start with a stored one, so a match on the prefix alone would
        // show up here.
        EXPECT_EQ(0, ZRFComponentExists(&mo(), Item(name + "X", type)));
    }
    // FLD exists, but as a field: the same name under another type is not a hit.
    EXPECT_EQ(0, ZRFComponentExists(&mo(), Item("FLD", REC_LITERAL)));
    // A version other than 0 must match exactly: 3 and 1 are found, 2 is not.
    EXPECT_EQ(1, ZRFComponentExists(&mo(), Item("M", REC_MAP, 3)));
    EXPECT_EQ(1, ZRFComponentExists(&mo(), Item("M", REC_MAP, 1)));
    EXPECT_EQ(0, ZRFComponentExists(&mo(), Item("M", REC_MAP, 2)));
    for (int type : {0, 19, 21, 23, 24, -1}) {
        SCOPED_TRACE(type);
        // For numbers that are no component type the answer must come without asking the database,
        // so the session's statement count may not move.
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(0, ZRFComponentExists(&mo(), Item("M", type)));
        EXPECT_EQ(before, ownerSession().statementCount());
    }
    EXPECT_EQ(0, ZRFComponentExists(nullptr, Item("FLD", REC_FIELD)));
}

// Several names can lead to one id, as "Numeric" and "Ascii_Numeric" both give 2. Case counts:
// "String" resolves, "string" does not.
TEST_P(ComponentsTest, OldDataTypeNamesResolveToTheSeedsTypes) {
    const struct {
        const char* name;
        int result;
        short id;
    } rows[] = {{"String", 1, 1}, {"Decimal U.S.", 1, 18}, {"Numeric", 1, 2}, {"Decimal International", 1, 17},
                {"Ascii_Numeric", 1, 2}, {"Not_Applicable", 1, 0}, {"string", 0, -1}, {"NoSuchType", 0, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts at -1 so that the failing rows prove the output is left alone. A start of 0 would
        // not do, because "Not_Applicable" resolves to 0.
        short id = -1;
        EXPECT_EQ(row.result, ZRFResolveDataTypeName(&mo(), row.name, &id));
        EXPECT_EQ(row.id, id);
    }
}

// One scripted dialogue: the text typed, the component in conflict, and what the prompt must print
// and return.
struct Prompt {
    std::string input;
    int type;
    int version;
    // Message numbers in the order they must appear on the console, repeats included.
    std::vector<uint32_t> messages;
    // 0 answers "O" and 4 a rename. 1 answers "I", and is also the outcome when the tries are used
    // up or the input ends.
    int result;
    // The new name, compared only when the result is 4.
    std::string name = "";
    bool ended = false;  // the answer came from the end of the input
};

// F2 and version 1 of M are stored first, so renaming to either is refused for the same kind,
// while a literal may be called F2 and M may take version 2.
TEST_P(ComponentsTest, TheConflictPromptTakesFiveTries) {
    using namespace fmgrkit;
    ZRFMgrFieldInfo f2 = fieldRecord("F2");
    ASSERT_EQ(1, mo().CreateField(&f2));
    auto map = cntlkit::blank<ZRFMgrMapInfo>();
    cntlkit::put(map.mapName, "M");
    map.mapVersion = 1;
    ASSERT_EQ(1, mo().CreateMap(&map));
    // Longer than a name may be: of the 300 characters the prompt must keep 120, which with the
    // closing zero fill the buffer of 121.
    const std::string tooLong(300, 'N');
    // In the third row "r" answers 400 and F2 answers 401; F2 is taken, so 402 and 403 follow. The
    // second try asks 400 and 401 again and accepts F3. An empty new name costs a try as well,
    // with 403 but no 402. Five wrong answers print 400 and 403 five times and end with 1. An "i"
    // without a newline still counts as an answer, not as the end of the input.
    const std::vector<Prompt> rows = {
        {"i\n", REC_FIELD, 0, {400}, 1},
        {"O\n", REC_FIELD, 0, {400}, 0},
        {"r\nF2\nR\nF3\n", REC_FIELD, 0, {400, 401, 402, 403, 400, 401}, 4, "F3"},
        {"x\nx\nx\nx\nx\n", REC_FIELD, 0, {400, 403, 400, 403, 400, 403, 400, 403, 400, 403}, 1},
        {"", REC_FIELD, 0, {400}, 1, "", true},
        {"R\nF9\r\n", REC_FIELD, 0, {400, 401}, 4, "F9"},
        {"R\n\nI\n", REC_FIELD, 0, {400, 401, 403, 400}, 1},
        {"R\nM\n", REC_MAP, 2, {400, 401}, 4, "M"},
        {"R\nM\n", REC_MAP, 1, {400, 401, 402, 403, 400}, 1, "", true},  // then the input ends
        {"R\n", REC_FIELD, 0, {400, 401}, 1, "", true},
        {"i", REC_FIELD, 0, {400}, 1},
        {"Rename\nF2\n", REC_LITERAL, 0, {400, 401}, 4, "F2"},
        {"R\n" + tooLong + "\n", REC_FIELD, 0, {400, 401}, 4, std::string(120, 'N')},
    };
    for (const Prompt& row : rows) {
        SCOPED_TRACE(row.input);
        std::string expected;
        for (size_t i = 0; i < row.messages.size(); ++i) {
            const uint32_t m = row.messages[i];
            // Only 402 and 403 close their line. After 400 and 401 the cursor stays behind the
            // question, and the typed answer does not appear in the captured output.
            expected += Text(m) + (m == 402 || m == 403 ? "\n" : "");
        }
        char name[121];
        // The filler shows up in the comparison if the prompt does not terminate the name itself.
        // The zero in the last place keeps the read inside the buffer even then.
        std::memset(name, 'z', sizeof name);
        name[120] = '\0';
        fiekit::Console console(row.input);
        // Starts as the opposite of what is expected, so the row passes only if the prompt writes
        // the flag, for true and for false alike.
        bool ended = !row.ended;
        const int result = ZRFAskConflictAction(name, row.type, &mo(), row.version, &ended);
        EXPECT_EQ(row.result, result);
        EXPECT_EQ(row.ended, ended);
        EXPECT_EQ(expected, console.out());
        if (result == 4) {
            EXPECT_EQ(row.name, std::string(name));
        }
    }
}

// ---- nested transactions ----

// The result log the transaction steps report to, in a directory of the test's own.
class TransactionsTest : public qorv::testing::DbTest {
  protected:
    // Depth and result log are globals shared by all tests in the process. Both are set afresh so
    // that a test that stopped between begin and commit does not change the next one.
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        g_transactionDepth = 0;
        g_fmgrIe.m_resultLog = std::make_unique<ZRFResultLog>(m_dir.file("Fmtport.log").c_str());
        m_other = db().openSession();
        ASSERT_TRUE(m_other);
    }
    // Runs after a skip too, when both pointers may be null. The log is released while its
    // directory still exists, since m_dir goes only with the fixture object.
    void TearDown() override {
        m_other.reset();
        g_fmgrIe.m_resultLog.reset();
        g_transactionDepth = 0;
        DbTest::TearDown();
    }
    // Rows of the field table that the second session sees.
    int seen(const char* where) { return qorv::testing::countRows(*m_other, "ZRF_FLD", where); }
    ZRSesDBBase* s() { return &session(); }

    qorv::testing::TempDir m_dir;
    // A second connection to the same database. It sees committed rows only, which is how the
    // tests tell a real commit from one that merely lowered the depth.
    std::unique_ptr<ZRSesDBBase> m_other;
};
QORV_DB_TEST_BACKENDS(TransactionsTest);

// The depth goes 0, 1, 2 and back. The commit at depth 2 must leave the transaction open and row 1
// hidden from the second session; the commit at depth 1 makes it visible.
TEST_P(TransactionsTest, OnlyTheOutermostPairReachesTheDatabase) {
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    EXPECT_EQ(2, g_transactionDepth);
    ASSERT_EQ(1, qorv::testing::insertField(session(), 1, "A"));
    ASSERT_EQ(1, ZRFCommitTransaction(s()));
    EXPECT_TRUE(session().inTransaction());
    EXPECT_EQ(0, seen("FLD_ID = 1"));
    ASSERT_EQ(1, ZRFCommitTransaction(s()));
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(1, seen("FLD_ID = 1"));
    EXPECT_EQ(0, g_transactionDepth);
}

// An inner rollback undoes what its item wrote and nothing else.
TEST_P(TransactionsTest, AnInnerRollbackUndoesItsOwnItemOnly) {
    // Rows 1 and 3 belong to the outer level, row 2 to the inner. Writing row 3 after the rollback
    // also shows that the outer transaction can still be used.
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 1, "A"));
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 2, "B"));
    ASSERT_EQ(1, ZRFRollbackTransaction(s()));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 3, "C"));
    ASSERT_EQ(1, ZRFCommitTransaction(s()));
    EXPECT_EQ(2, seen("FLD_ID IN (1, 3)"));
    EXPECT_EQ(0, seen("FLD_ID = 2"));

    // Three levels, with the row written at the deepest. Two rollbacks bring the depth from 3 to
    // 1, and the last commit ends a transaction that has nothing left to store.
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 4, "D"));
    ASSERT_EQ(1, ZRFRollbackTransaction(s()));
    ASSERT_EQ(1, ZRFRollbackTransaction(s()));
    ASSERT_EQ(1, ZRFCommitTransaction(s()));
    EXPECT_EQ(0, g_transactionDepth);
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(0, seen("FLD_ID = 4"));
}

// No flow does it; a debug build stops there, a release build keeps the depth at 0.
TEST_P(TransactionsTest, ACommitWithoutItsBeginReachesNothing) {
    // In a debug build the statement runs in a child process that must die with this text. With
    // NDEBUG it runs right here, so the checks that follow cover both builds.
    EXPECT_DEBUG_DEATH(ZRFCommitTransaction(s()), "without its begin");
    EXPECT_DEBUG_DEATH(ZRFRollbackTransaction(s()), "without its begin");
    EXPECT_EQ(0, g_transactionDepth);
    EXPECT_FALSE(session().inTransaction());
    // The next begin is a transaction of its own, not a savepoint.
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    EXPECT_TRUE(session().inTransaction());
    ASSERT_EQ(1, qorv::testing::insertField(session(), 1, "A"));
    ASSERT_EQ(1, ZRFRollbackTransaction(s()));
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_ID = 1"));
}

// The refusal has to come at the commit and not at the insert, so each back end gets a check that
// is deferred to the end of the transaction.
TEST_P(TransactionsTest, ACommitTheDatabaseRefusesFailsTheItem) {
    if (isPostgres()) {
        ASSERT_GE(exec("CREATE TABLE ZRF_TEST_REFUSED (ID integer)"), 0);
        ASSERT_GE(exec("CREATE FUNCTION ZRF_TEST_REFUSE() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$"),
                  0);
        // INITIALLY DEFERRED puts the trigger off until the commit; the insert itself goes
        // through, and the exception is raised there.
        ASSERT_GE(exec("CREATE CONSTRAINT TRIGGER ZRF_TEST_CHECK AFTER INSERT ON ZRF_TEST_REFUSED "
                       "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION ZRF_TEST_REFUSE()"),
                  0);
    } else {
        ASSERT_GE(exec("PRAGMA foreign_keys = ON"), 0);
        ASSERT_GE(exec("CREATE TABLE ZRF_TEST_PARENT (ID INTEGER PRIMARY KEY)"), 0);
        ASSERT_GE(exec("CREATE TABLE ZRF_TEST_REFUSED (ID INTEGER REFERENCES ZRF_TEST_PARENT (ID) "
                       "DEFERRABLE INITIALLY DEFERRED)"),
                  0);
    }
    qorv::testing::Messages messages;
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 1, "A"));
    // On SQLite, 9 has no row in the parent table. The insert must still succeed, otherwise the
    // test would not reach a refused commit.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_TEST_REFUSED (ID) VALUES (9)"));
    EXPECT_EQ(0, ZRFCommitTransaction(s()));
    // SQLite keeps a transaction open when a deferred foreign key refuses its commit. The failed
    // step must therefore also end the transaction, not just return 0 and lower the depth.
    EXPECT_EQ(0, g_transactionDepth);
    EXPECT_FALSE(session().inTransaction());
    // The failure must show in two places: as a message record and as the status of the result
    // log.
    const QORV::UTIK::LogMessage* record = messages.FirstRecord(ZRF_TRANSACTION_FAILED);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(3u, record->GetMessage().GetIndex());
    EXPECT_EQ(ZRF_TRANSACTION_FAILED, g_fmgrIe.GetResultLog()->GetStatus());
    // The valid field row was in the same transaction, so it is lost together with the refused
    // one.
    EXPECT_EQ(0, seen("FLD_ID = 1"));
    EXPECT_EQ(0, qorv::testing::countRows(*m_other, "ZRF_TEST_REFUSED"));
    // The session goes on.
    ASSERT_EQ(1, ZRFBeginTransaction(s()));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 2, "B"));
    ASSERT_EQ(1, ZRFCommitTransaction(s()));
    EXPECT_EQ(1, seen("FLD_ID = 2"));
}

// A session whose connection is gone: every transaction step throws as the back ends do.
class LostSession : public qorv::testing::RecordingSession {
  public:
    LostSession() : RecordingSession(ZR_SES_TYPE_PGSQL) {}
    int beginTransaction() override { throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError, "lost"); }
    int commitTransaction() override { throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError, "lost"); }
    int rollbackTransaction() override { throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError, "lost"); }
};

// Each EXPECT_EXIT runs its statement in a child process, so no call changes the depth here; it is
// set by hand before each step.
TEST(TransactionsDeathTest, ATransportExceptionEndsTheProcessWithItsExitCode) {
    LostSession session;
    g_transactionDepth = 0;
    EXPECT_EXIT(ZRFBeginTransaction(&session), ::testing::ExitedWithCode(69), "");
    // At depth 1 commit and rollback end the outermost transaction and so reach the session, whose
    // methods throw. A commit further in would not commit on the database.
    g_transactionDepth = 1;
    EXPECT_EXIT(ZRFCommitTransaction(&session), ::testing::ExitedWithCode(69), "");
    EXPECT_EXIT(ZRFRollbackTransaction(&session), ::testing::ExitedWithCode(69), "");
    // Puts the global back for the tests that follow in this process.
    g_transactionDepth = 0;
}

// A participant added by a rolled-back item leaves no id behind in the permission caches.
class TransactionUsersTest : public qorv::testing::TwoUserDbTest {
  protected:
    // No check for a skip is needed after the base call, because nothing here touches the session.
    void SetUp() override {
        TwoUserDbTest::SetUp();
        g_transactionDepth = 0;
        g_fmgrIe.m_resultLog = std::make_unique<ZRFResultLog>(m_dir.file("Fmtport.log").c_str());
    }
    void TearDown() override {
        g_fmgrIe.m_resultLog.reset();
        g_transactionDepth = 0;
        TwoUserDbTest::TearDown();
    }
    qorv::testing::TempDir m_dir;
};
QORV_DB_TEST_BACKENDS(TransactionUsersTest);

// Adds a participant in an inner transaction, rolls that back, and then grants a permission to the
// same name. An id remembered from the first time would point at a row that is gone.
TEST_P(TransactionUsersTest, ARolledBackParticipantLeavesNoIdBehind) {
    {
        // The field is made before either begin, so the inner rollback cannot take it away; the
        // permission below needs it.
        ZRFMgrDB owner(&ownerSession(), 0);
        ZRFMgrFieldInfo field = fmgrkit::fieldRecord("AMOUNT");
        ASSERT_EQ(1, owner.CreateField(&field));
    }
    ZRSesDBBase* s = &ownerSession();
    ASSERT_EQ(1, ZRFBeginTransaction(s));
    // The second begin stands for one item within a larger run: its rollback removes the
    // participant while the outer transaction goes on to commit.
    ASSERT_EQ(1, ZRFBeginTransaction(s));
    ZRPermissions* perm = ZRPerm_Construct(s, ownerName().c_str(), 0, 0);
    ASSERT_NE(nullptr, perm);
    EXPECT_EQ(1, ZRPerm_CommitZRPARTICIPANT(perm, otherName().c_str()));
    ZRPerm_Destruct(perm);
    ASSERT_EQ(1, ZRFRollbackTransaction(s));
    ASSERT_EQ(1, ZRFCommitTransaction(s));

    ZRMgrComponent component;
    component.hasComponent = 1;
    std::snprintf(component.component.name, sizeof component.component.name, "AMOUNT");
    component.component.type = ZRHierField;
    // The same name again, on the same session, now that its participant row has been undone.
    ASSERT_EQ(1, ZRMgrSetUpdatePermission(s, &component, otherName().c_str(), 1));
    // Counts permission entries whose participant does not exist. A remembered id would leave such
    // an entry; the table dump is added to the output if one is found.
    EXPECT_EQ(0, qorv::testing::countRows(*s, "ZR_PERMISSION_LIST",
                                          "PARTICIPANT_ID NOT IN (SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT)"))
        << qorv::testing::dumpTables(*s, qorv::testing::kPermissionTables);
    // The participant must have been created anew, and only once.
    EXPECT_EQ(1, qorv::testing::countRows(*s, "ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {ZRSqlParam(otherName())}));
}

}  // namespace
