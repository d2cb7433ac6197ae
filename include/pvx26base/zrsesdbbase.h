#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsqlobj.h"
#include "pvx26tools/zrmutex.h"

// Session property names.
#define ZR_SES_SERVER "ZR_SES_SERVER"
#define ZR_SES_DB_NAME "ZR_SES_DB_NAME"
#define ZR_SES_USER_ID "ZR_SES_USER_ID"
#define ZR_SES_ENTRY "ZR_SES_ENTRY"

// Session type names of our two back ends.
#define ZR_SES_TYPE_SQLITE "ZRSesSQLite"
#define ZR_SES_TYPE_PGSQL "ZRSesPgSQL"

// One database error of the last statement.
struct ZRSqlError {
    long code;
    std::string text;
};

// A database session. Made by the back ends (zr::db::openSQLite, zr::db::openPostgres) or, for
// programs, by the transport context (kti26) from a configuration entry.
class PVX26BASE_API ZRSesDBBase {
  public:
    ZRSesDBBase();
    virtual ~ZRSesDBBase();
    ZRSesDBBase(const ZRSesDBBase&) = delete;
    ZRSesDBBase& operator=(const ZRSesDBBase&) = delete;

    // Non-zero when statements can run.
    virtual int isConnected() const = 0;
    // A new statement object; the caller owns it and must delete it before the session.
    virtual ZRSqlObj* createStatement();
    virtual const char* getUserName() const = 0;
    // "ZRSesSQLite" or "ZRSesPgSQL".
    virtual const char* getSessionType() const = 0;

    // The session's one transaction. begin while one is open takes the writers' turn in it
    // (takeWritersTurn); commit/rollback while none is open are no-ops returning 1. 1 success, 0
    // failure (errors recorded). A broken connection throws
    // ZRKTExceptionBase (exit code 69). A transaction the database rolled back by itself after a failed
    // statement stays open for the caller: further statements are refused and the commit answers 0.
    // On PostgreSQL the begin is BEGIN ISOLATION LEVEL READ COMMITTED, whatever the database's or the
    // role's default: each statement after the turn reads what was committed before it.
    virtual int beginTransaction() = 0;
    virtual int commitTransaction() = 0;
    virtual int rollbackTransaction() = 0;
    virtual bool inTransaction() const = 0;
    // beginTransaction without waiting for another connection's write transaction: when the database
    // is busy with one, *busy is set and 0 returned with no error recorded, and the caller may begin
    // again, waiting as beginTransaction does. Back ends whose begin never waits begin at once.
    virtual int beginTransactionUnlessBusy(bool* busy) {
        *busy = false;
        return beginTransaction();
    }
    // Savepoints inside the open transaction, named by the code (letters, digits and "_", not
    // starting with a digit; the statement savepoint's name "zr_stmt" is reserved). Each is a command
    // of its own, outside the statement path. 1 success; 0 with an error recorded outside a
    // transaction, for a bad name (before any statement) or when the database refuses it. A refusal
    // leaves the transaction as it was (on PostgreSQL a release or rollback to a name the session did
    // not see set runs inside a savepoint of its own for that). The same holds for a caller's
    // SAVEPOINT, RELEASE and ROLLBACK TO statements, and for every other failing statement; a
    // caller's statement that names "zr_stmt" in one of them is refused before it runs.
    int savepoint(const char* name);
    int rollbackToSavepoint(const char* name);
    int releaseSavepoint(const char* name);
    // Number of this session's transactions that ended rolled back, by rollbackTransaction, by a
    // ROLLBACK or ABORT statement or by the database itself (a failed statement or commit, a lost
    // connection). An object that keeps ids read
    // on the session compares it to learn that ids read inside a transaction may have been taken back.
    uint64_t rollbackCount() const { return m_rollbacks.load(); }
    // The open transaction's number, unique in the process (no two transactions of any sessions share
    // one); 0 outside a transaction. An id read inside a transaction holds only until it ends: the
    // next one may find its row removed by another writer in between.
    uint64_t transactionNumber() const;
    // The writers' turn of the database, one for all its writers: every transaction that changes
    // definitions holds it from its begin to its end, so what it read stays as it read it (ids kept
    // in caches among them) until it ends. beginTransaction takes it on both back ends (SQLite's
    // write transaction is that lock; PostgreSQL runs zr::db::definitionWriterLockStatement right
    // after BEGIN); a read transaction (zr::db::beginReadTransaction) takes none. True exactly while
    // the back end holds the lock: the record ends with the transaction however it ended (the session's
    // calls; a COMMIT, END, ABORT, ROLLBACK or PREPARE TRANSACTION statement, AND CHAIN or not: a
    // chained transaction is a new one, without the turn; a lost connection) and with a rollback to a
    // savepoint set before the turn was taken. On SQLite a transaction that holds the write lock holds
    // the turn, however it took it (BEGIN IMMEDIATE, a deferred transaction's first write).
    bool holdsWritersTurn() const;
    // Takes the turn in the open transaction when it does not hold it yet (a transaction a statement
    // began); outside a transaction there is nothing to hold it in: 1 without a statement.
    // `onlyIfFree`: when another writer holds it, *busy is set and 0 returned with no error recorded.
    // While another session of this thread holds it on the same database (as the server identifies
    // it, however the sessions name the server or the file), it is refused at once (55P03) instead of
    // waited for, on both back ends and by the begin too: that session cannot end while its thread
    // waits here. A holder whose connection the server no longer has holds nothing and is passed over.
    // A writer reads the database as it stands after its turn, so a transaction that reads what is
    // older than its turn is refused at once, and the message says how to begin one that can:
    // - On SQLite the turn is the write lock, which only the begin takes: a deferred transaction (a
    //   bare BEGIN statement) that has not written yet cannot take it and is refused (code 21; a
    //   transaction begun by beginTransaction or BEGIN IMMEDIATE holds it).
    // - On PostgreSQL a transaction of isolation REPEATABLE READ or SERIALIZABLE (by its BEGIN, SET
    //   TRANSACTION or the database's or role's default; a read transaction among them) reads one
    //   snapshot, taken at its first statement. That is always older than the turn: if nothing ran
    //   before, the lock statement itself takes it before it waits, and even a turn granted at once
    //   may follow a commit made while the statement began. Such a transaction is refused (25000)
    //   whatever it read and whether another writer was about, and the lock is not taken. A READ
    //   COMMITTED transaction reads a new snapshot with each statement: after the turn, what was
    //   committed before it.
    // 1 held; 0 with the errors recorded.
    int takeWritersTurn(bool onlyIfFree = false, bool* busy = nullptr);
    // What an id kept in a cache is kept under: while the open transaction holds the writers' turn, a
    // number new with every turn taken and every rollback to a savepoint (no two turns of the process
    // share one), else 0. A cache keeps
    // an id only under a token other than 0 and answers it only while the session's token is that one,
    // so it never answers from a read made outside the transaction that holds the turn, nor from one
    // made before the turn was taken in the middle of a transaction.
    uint64_t writersTurnToken() const;

    // Null when the session has no such property. The text stays valid until the property is set
    // again or the session goes; copy it before another thread may set it.
    virtual const char* getProperty(const char* name) const;
    // 1 when set; 0 for a null name.
    virtual int setProperty(const char* name, const char* value);

    // The errors of the last statement or transaction call, in order.
    int getErrorCount() const;
    // Null for an index out of range. The error stays valid until the next statement or transaction
    // call on the session, from any thread; copy it before that.
    const ZRSqlError* getError(int index) const;

    // Makes the connection's client encoding follow the process default encoding, after that changed
    // (an export file's encoding record, say): PostgreSQL's name for it from zr::db::pgEncodingName,
    // never a text from outside. 1 when set; 0 with an error when the default has no PostgreSQL name
    // or the server refuses (the client encoding then stays). SQLite exchanges bytes as they are: 1.
    virtual int setClientEncodingToDefault() { return 1; }

    // Reads the server's version text; 1 when known.
    virtual int readServerVersion() = 0;
    // The version text read, or null. It stays valid until the next readServerVersion.
    const char* getServerVersion() const;
    // Same text as getServerVersion.
    const char* getDescription() const;
    // The preparatory call before a bulk removal: clears the recorded errors. Returns 1.
    int prepare();

    // Re-entrant mutex for callers that run several statements as one step.
    ZRMutex& mutex() { return m_callerMutex; }
    // Number of statements run through statement objects since the session was made (the writers'
    // turn a begin takes is none of them).
    uint64_t statementCount() const { return m_statements.load(); }

    // Runs one statement for a statement object (see ZRSqlObj::execute).
    int runStatement(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows);

    // True when id counters are drawn outside the open transaction (zr::db::drawCounter): on PostgreSQL
    // inside a transaction, where a counter row the caller stepped would stay locked until the caller
    // ends and two writers drawing two counters in turn would deadlock.
    virtual bool drawsCountersOutside() const { return false; }
    // Runs one statement of a counter draw. With `outside` (and drawsCountersOutside) it runs on the
    // session's counter connection (same parameters, opened on the first such draw, used for nothing
    // else), committed at once; else as runStatement. Errors are recorded on this session either way.
    int runCounterStatement(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows,
                            bool outside);
    // Counter rows the open transaction holds because a draw had to be made inside it (the row was
    // locked or invisible outside): later draws of them go inside at once instead of waiting outside
    // again. Forgotten when a transaction begins or ends; a rollback to a savepoint forgets only the
    // rows first held after that savepoint was set, whose locks went with it (the older ones stay with
    // the transaction). Keys are made by zr::db::drawCounter.
    // `lockedBefore`: the row was found locked outside and gone inside, removed by the transaction,
    // most likely before its open savepoints; it is kept over a rollback to a savepoint.
    bool holdsCounterRow(const std::string& key) const;
    void noteCounterRowHeld(const std::string& key, bool lockedBefore = false);
    // Number of statements that failed since the session was made (a refused begin or commit among
    // them), and the errors of the last one. Callers read them through zr::db::RefusedStatements
    // (zrrefused.h). A caller that rolls back after a failure (which clears the recorded errors) puts
    // them back with restoreErrors, so its report names the database's own error.
    uint64_t failedStatementCount() const { return m_failedStatements.load(); }
    std::vector<ZRSqlError> lastFailureErrors() const;
    // The same for failures other than a duplicate key (a taken name that a change refuses by itself):
    // a real failure stays visible when a later statement of the same change hits a taken name.
    uint64_t hardFailureCount() const { return m_hardFailures.load(); }
    std::vector<ZRSqlError> lastHardFailureErrors() const;
    void restoreErrors(std::vector<ZRSqlError> errors);

    // Failure injection for tests: the n-th statement from now fails (kind 0) or throws (kind 1);
    // n = 0 disarms. Use zr::db::injectStatementFault (zrstatementfault.h).
    void armStatementFault(uint64_t n, int kind);
    bool statementFaultFired() const;

  protected:
    // Back end: runs one savepoint command ("SAVEPOINT s", ...) with the internal lock held, the
    // errors cleared, the name checked and a transaction open; 1 or 0, a refusal leaving the
    // transaction as it was. `known`: the session set that savepoint and it is still open.
    virtual int doSavepointCommand(const std::string& sql, bool known);
    // Back end: runs one statement with the internal lock held and the errors cleared.
    virtual int doExecute(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) = 0;
    // Back end: runs a counter statement outside the open transaction, likewise.
    virtual int doExecuteOutside(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) {
        return doExecute(sql, params, count, rows);
    }

    void clearErrors();
    void addError(long code, std::string text);
    void setServerVersion(std::string text);
    void setPropertyValue(const std::string& name, const std::string& value);
    // Back end: an open transaction ended without its changes.
    void noteRollback() { ++m_rollbacks; }
    // Back end: the database refused a begin or a commit; counted as a failed statement, with the
    // errors recorded for it.
    void noteRefusedCommand() { noteFailure(); }
    // Back end: a transaction begins or ends.
    void forgetCounterRows();
    // Back end: a transaction began; it gets its number.
    void noteTransactionBegun();
    // Back end: the transaction just begun holds the writers' turn by its begin (SQLite's write lock).
    void noteWritersTurnHeld();
    // Back end: the open transaction ended (committed, rolled back, lost), and its turn with it.
    void noteTransactionEnded();
    // Back end: whether its connection holds the writers' lock now (1 yes, 0 no, -1 not known), asked
    // where a statement may have let it go inside an open transaction. Runs with the internal lock
    // held; errors it records are dropped.
    virtual int writersLockHeld() { return -1; }
    // Back end: whether the connection of the server process `pid` holds the writers' lock (1, 0, -1
    // not known), asked in this session's open transaction.
    virtual int writersLockHeldBy(int64_t pid) {
        (void)pid;
        return -1;
    }
    // Back end: the server process of the connection, which another session can ask about; 0: none.
    virtual int64_t backendProcessId() const { return 0; }
    // Back end: the statement being run ended the open transaction although one is open after it (a
    // COMMIT or ROLLBACK AND CHAIN began the next).
    void noteStatementEndedTransaction() { m_statementEndedTransaction = true; }
    // Back end: another session of this thread holds the writers' turn of the same database, so
    // waiting for the lock would wait for ever; and the refusal that says so (55P03), counted.
    bool turnHeldByAnotherSessionOfThread();
    void refuseTurnOfThread();
    // Back end: the database as the server identifies it (the same for every way of reaching it), set
    // when the session opens; the identity key of the session's properties until then. The private
    // one is the session's own (a database no other session reaches).
    void setServerIdentity(std::string identity);
    void setPrivateServerIdentity();
    // Serialises every call into the back end: connections are not thread-safe.
    std::recursive_mutex& backendLock() const { return m_backend; }

  private:
    // The armed test fault, when the statement being run is the one it names.
    bool injectedFault();
    int savepointStep(const char* verb, const char* name);
    // Counts the failure of the statement just run and keeps its errors.
    void noteFailure();
    // The turn is no longer held (the back end let it go inside the open transaction).
    void forgetWritersTurn();
    // After a statement or savepoint command that may have let the lock go: asks the back end.
    void recheckWritersTurn();
    // The database as the turn holders compare it.
    std::string turnIdentity() const;
    // Whether the back end's write lock is the turn (SQLite).
    bool writeLockIsTurn();
    // Whether the savepoint was set by the session's savepoint call and is still open.
    bool savepointKnown(const char* name) const;

    mutable std::recursive_mutex m_backend;
    ZRMutex m_callerMutex;
    std::atomic<uint64_t> m_statements{0};
    std::atomic<uint64_t> m_rollbacks{0};
    std::atomic<uint64_t> m_transaction{0};
    // Number of the transaction that holds the writers' turn, and the token of that turn; 0: none.
    std::atomic<uint64_t> m_turnTransaction{0};
    std::atomic<uint64_t> m_turnToken{0};
    // The holder registry has an entry of this session (its lock may be held even where the record
    // says not known).
    bool m_registered = false;
    bool m_statementEndedTransaction = false;
    int m_writeLockIsTurn = -1;  // -1: not asked yet
    // A savepoint statement of the caller's succeeded in the open transaction.
    bool m_savepointsByStatement = false;
    std::string m_serverIdentity;
    std::atomic<uint64_t> m_failedStatements{0};
    std::vector<ZRSqlError> m_lastFailure;
    std::atomic<uint64_t> m_hardFailures{0};
    std::vector<ZRSqlError> m_lastHardFailure;
    uint64_t m_faultAt = 0;  // statement number that fails; 0: none
    int m_faultKind = 0;
    bool m_faultFired = false;
    std::vector<ZRSqlError> m_errors;
    std::map<std::string, std::string> m_properties;
    std::string m_version;
    bool m_versionKnown = false;
    // Held counter row -> number of open savepoints when it was first held.
    std::map<std::string, size_t> m_heldCounterRows;
    // The open savepoints of the transaction, oldest first (tracked where counters are drawn outside).
    std::vector<std::string> m_savepointNames;
};

// A handle on a session, as handed to libraries.
class PVX26BASE_API DbmsSession {
  public:
    explicit DbmsSession(ZRSesDBBase* session = nullptr);
    virtual ZRSesDBBase* getSessionInterface();
    virtual ~DbmsSession();
    // Non-zero when there is a connected session.
    virtual int isUsable() const;

  protected:
    void setSessionInterface(ZRSesDBBase* session) { m_session = session; }

  private:
    ZRSesDBBase* m_session;
};

namespace zr::db {

// Identifies the database a session works on: session type, ZR_SES_SERVER and ZR_SES_DB_NAME, without
// the user, so every user's session on one database gives the same key. Keys process-wide caches.
PVX26BASE_API std::string databaseIdentityKey(const ZRSesDBBase& session);

// A PostgreSQL SQLSTATE "XXXXX" packed six bits per character, as recorded in ZRSqlError::code.
PVX26BASE_API long packSqlState(const char* state);

// True when the session's last statement failed because a row with the same primary or unique key
// exists.
PVX26BASE_API bool isDuplicateKeyError(const ZRSesDBBase& session);
// The same test over a list of errors (ZRSesDBBase::lastFailureErrors, say).
PVX26BASE_API bool isDuplicateKeyError(const std::vector<ZRSqlError>& errors);
// True when the errors say the database takes no writes at all (a read-only file or transaction, a
// full disk, a user without the right to write), so every later write would be refused too.
PVX26BASE_API bool isWriteRefusedError(const std::vector<ZRSqlError>& errors);
// True when the errors say the statement lost a race with another writer that a second attempt of the
// same work may win: a deadlock or a serialisation failure.
PVX26BASE_API bool isRetryableConflictError(const std::vector<ZRSqlError>& errors);
// True when the errors say a lock was not granted in time (PostgreSQL's lock_not_available).
PVX26BASE_API bool isLockTimeoutError(const std::vector<ZRSqlError>& errors);

// The process-wide side of the refusal counts (read through zr::db::RefusedInProcess, zrrefused.h):
// the failures other than a duplicate key of every session of the process, the errors of the last
// one, and the thread's marks for statements whose refusal is expected (zr::db::ExpectedRefusal).
PVX26BASE_API uint64_t processHardFailureCount();
PVX26BASE_API std::vector<ZRSqlError> processLastHardFailureErrors();
PVX26BASE_API void enterExpectedRefusal();
PVX26BASE_API void leaveExpectedRefusal();

// Refusals of the thread's statements held back from the process count while a unit that may still
// be undone is open (zr::db::RetriedUnit). holdRefusals opens one (innermost from then on);
// releaseHeldRefusals closes it, its refusals counted (handed to the unit around it, else to the
// process) or, without `count`, dropped.
struct HeldRefusals {
    std::vector<std::vector<ZRSqlError>> refusals;
};
PVX26BASE_API void holdRefusals(HeldRefusals* held);
PVX26BASE_API void releaseHeldRefusals(HeldRefusals* held, bool count);

// Every ZRSesDBBase and DbmsSession registers its address while it lives, so an address that arrives
// as a plain number (in a request record, say) is used only when it names a live object of that kind.
// Null for any other value: a stray number, a deleted object, an object of the other kind.
PVX26BASE_API ZRSesDBBase* liveSessionAt(intptr_t address);
PVX26BASE_API DbmsSession* liveDbmsSessionAt(intptr_t address);

}  // namespace zr::db
