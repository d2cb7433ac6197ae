#include "pvx26base/zrsesdbbase.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <thread>

#include "pvx26base/zrdialect.h"
#include "pvx26base/zrktexception.h"
#include "pvx26base/zrstatementfault.h"

namespace {

// Addresses of the live sessions and session handles. Never destroyed: sessions may outlive static
// destruction.
struct LiveObjects {
    std::mutex lock;
    std::set<uintptr_t> sessions;
    std::set<uintptr_t> handles;
};

LiveObjects& liveObjects() {
    static LiveObjects* objects = new LiveObjects;
    return *objects;
}

void track(std::set<uintptr_t> LiveObjects::*kind, const void* object, bool alive) {
    LiveObjects& live = liveObjects();
    std::lock_guard<std::mutex> guard(live.lock);
    const auto address = reinterpret_cast<uintptr_t>(object);
    if (alive)
        (live.*kind).insert(address);
    else
        (live.*kind).erase(address);
}

bool isLive(std::set<uintptr_t> LiveObjects::*kind, intptr_t address) {
    if (address <= 0) return false;
    LiveObjects& live = liveObjects();
    std::lock_guard<std::mutex> guard(live.lock);
    return (live.*kind).count(static_cast<uintptr_t>(address)) != 0;
}

// The hard failures of every session of the process. Never destroyed, as the live objects.
struct ProcessFailures {
    std::atomic<uint64_t> count{0};
    std::mutex lock;
    std::vector<ZRSqlError> last;
};

ProcessFailures& processFailures() {
    static ProcessFailures* failures = new ProcessFailures;
    return *failures;
}

// The sessions whose open transaction may hold the writers' turn of a database, with the thread that
// took it: another session of that thread must not wait for it. Kept by value: an entry is compared
// and never used to reach its session, which another thread may be destroying meanwhile. Never
// destroyed, as the live objects.
struct TurnHolder {
    const void* session;
    std::string database;
    std::thread::id thread;
    int64_t backendPid;  // the server process whose connection holds the lock; 0: none to ask
};

struct TurnHolders {
    std::mutex lock;
    std::vector<TurnHolder> holders;
};

TurnHolders& turnHolders() {
    static TurnHolders* holders = new TurnHolders;
    return *holders;
}

void forgetTurnHolder(const void* session) {
    TurnHolders& all = turnHolders();
    std::lock_guard<std::mutex> guard(all.lock);
    std::erase_if(all.holders, [&](const TurnHolder& h) { return h.session == session; });
}

void noteTurnHolder(TurnHolder holder) {
    TurnHolders& all = turnHolders();
    std::lock_guard<std::mutex> guard(all.lock);
    std::erase_if(all.holders, [&](const TurnHolder& h) { return h.session == holder.session; });
    all.holders.push_back(std::move(holder));
}

// The entries of other sessions of this thread on the database.
std::vector<TurnHolder> turnHoldersOfThread(const void* session, const std::string& database) {
    const std::thread::id self = std::this_thread::get_id();
    TurnHolders& all = turnHolders();
    std::lock_guard<std::mutex> guard(all.lock);
    std::vector<TurnHolder> found;
    for (const TurnHolder& h : all.holders) {
        if (h.session != session && h.thread == self && h.database == database) found.push_back(h);
    }
    return found;
}

// Drops an entry the server says holds nothing, unless its session has taken a turn again since.
void forgetStaleTurnHolder(const TurnHolder& stale) {
    TurnHolders& all = turnHolders();
    std::lock_guard<std::mutex> guard(all.lock);
    std::erase_if(all.holders, [&](const TurnHolder& h) {
        return h.session == stale.session && h.backendPid == stale.backendPid && h.thread == stale.thread &&
               h.database == stale.database;
    });
}

// SQLite's code for a misused call: the caller's transaction is not one that can write.
constexpr long kDeferredTransaction = 21;

// Identities of databases only one session reaches (a SQLite database in memory).
std::atomic<uint64_t> g_privateDatabases{0};

bool endsRolledBack(const char* sql) {
    const std::string word = zr::db::leadingKeyword(sql);
    return word == "ROLLBACK" || word == "ABORT";
}

// Depth of the thread's open expected-refusal marks.
thread_local int t_expectedRefusals = 0;

// The thread's open units that hold refusals back from the process count, innermost last.
thread_local std::vector<zr::db::HeldRefusals*> t_heldRefusals;

void countInProcess(const std::vector<ZRSqlError>& errors) {
    ProcessFailures& failures = processFailures();
    std::lock_guard<std::mutex> guard(failures.lock);
    failures.last = errors;
    ++failures.count;
}

void noteProcessFailure(const std::vector<ZRSqlError>& errors) {
    if (t_expectedRefusals > 0) return;
    if (!t_heldRefusals.empty()) {
        t_heldRefusals.back()->refusals.push_back(errors);
        return;
    }
    countInProcess(errors);
}

}  // namespace

// ---- ZRKTExceptionBase ----

ZRKTExceptionBase::ZRKTExceptionBase(int exitCode, std::string text)
    : m_exitCode(exitCode), m_text(std::move(text)) {}

ZRKTExceptionBase::~ZRKTExceptionBase() = default;

// ---- ZRSesDBBase ----

ZRSesDBBase::ZRSesDBBase() {
    track(&LiveObjects::sessions, this, true);
}

ZRSesDBBase::~ZRSesDBBase() {
    forgetTurnHolder(this);
    track(&LiveObjects::sessions, this, false);
}

ZRSqlObj* ZRSesDBBase::createStatement() {
    return new ZRSqlObj(this);
}

const char* ZRSesDBBase::getProperty(const char* name) const {
    if (name == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    auto it = m_properties.find(name);
    return it == m_properties.end() ? nullptr : it->second.c_str();
}

int ZRSesDBBase::setProperty(const char* name, const char* value) {
    if (name == nullptr) return 0;
    setPropertyValue(name, value == nullptr ? "" : value);
    return 1;
}

void ZRSesDBBase::setPropertyValue(const std::string& name, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_properties[name] = value;
}

int ZRSesDBBase::getErrorCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return static_cast<int>(m_errors.size());
}

const ZRSqlError* ZRSesDBBase::getError(int index) const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    if (index < 0 || index >= static_cast<int>(m_errors.size())) return nullptr;
    return &m_errors[static_cast<size_t>(index)];
}

const char* ZRSesDBBase::getServerVersion() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return m_versionKnown ? m_version.c_str() : nullptr;
}

const char* ZRSesDBBase::getDescription() const {
    return getServerVersion();
}

int ZRSesDBBase::prepare() {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    clearErrors();
    return 1;
}

int ZRSesDBBase::runStatement(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    ++m_statements;
    clearErrors();
    rows.clearRows();
    if (sql == nullptr) {
        addError(-1, "no statement text");
        return -1;
    }
    if (count > 0 && params == nullptr) {
        addError(-1, "parameters missing");
        return -1;
    }
    if (injectedFault()) return -1;
    // A statement may begin a transaction of its own (a read snapshot's begin, say).
    const bool wasIn = inTransaction();
    std::string savepoint;
    const zr::db::TransactionControl control =
        wasIn ? zr::db::transactionControlOf(sql, &savepoint) : zr::db::TransactionControl::None;
    const uint64_t rollbacks = m_rollbacks.load();
    m_statementEndedTransaction = false;
    int result = -1;
    if (control != zr::db::TransactionControl::None && control != zr::db::TransactionControl::Ends &&
        savepoint == "zr_stmt") {
        // PostgreSQL's statement savepoint is no caller's to set or end (see savepoint()).
        addError(zr::db::packSqlState("42602"),
                 "42602: the savepoint name zr_stmt is the session's own; the statement must name another");
    } else {
        result = doExecute(sql, params, count, rows);
    }
    if (result < 0) noteFailure();
    if (!wasIn) {
        if (inTransaction()) noteTransactionBegun();
    } else if (!inTransaction() || m_statementEndedTransaction) {
        // A COMMIT, ROLLBACK or the like, or a lost connection: the turn went with the transaction.
        // One that chains (AND CHAIN) begins a new transaction at once, which holds no turn.
        forgetCounterRows();
        if ((result < 0 || endsRolledBack(sql)) && m_rollbacks.load() == rollbacks) noteRollback();
        noteTransactionEnded();
        if (inTransaction()) noteTransactionBegun();
    } else if (result >= 0) {
        if (control == zr::db::TransactionControl::RollsBackToSavepoint) recheckWritersTurn();
        if (control != zr::db::TransactionControl::None) m_savepointsByStatement = true;
    }
    // Where the write lock is the turn, a transaction that took it by writing holds the turn.
    if (writeLockIsTurn() && inTransaction() && !holdsWritersTurn() && writersLockHeld() == 1) noteWritersTurnHeld();
    return result;
}

bool ZRSesDBBase::writeLockIsTurn() {
    if (m_writeLockIsTurn < 0)
        m_writeLockIsTurn = zr::db::dialectOf(getSessionType()) == zr::db::Dialect::SQLite ? 1 : 0;
    return m_writeLockIsTurn == 1;
}

namespace {

std::atomic<uint64_t> g_transactions{0};
std::atomic<uint64_t> g_turns{0};

}  // namespace

void ZRSesDBBase::noteTransactionBegun() {
    m_transaction = ++g_transactions;
}

uint64_t ZRSesDBBase::transactionNumber() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return inTransaction() ? m_transaction.load() : 0;
}

bool ZRSesDBBase::holdsWritersTurn() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    const uint64_t held = m_turnTransaction.load();
    return held != 0 && held == m_transaction.load() && inTransaction();
}

uint64_t ZRSesDBBase::writersTurnToken() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return holdsWritersTurn() ? m_turnToken.load() : 0;
}

void ZRSesDBBase::noteWritersTurnHeld() {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_turnTransaction = m_transaction.load();
    m_turnToken = ++g_turns;
    m_registered = true;
    noteTurnHolder(TurnHolder{this, turnIdentity(), std::this_thread::get_id(), backendProcessId()});
}

void ZRSesDBBase::noteTransactionEnded() {
    forgetWritersTurn();
}

void ZRSesDBBase::forgetWritersTurn() {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_turnTransaction = 0;
    m_turnToken = 0;
    if (!m_registered) return;
    m_registered = false;
    forgetTurnHolder(this);
}

void ZRSesDBBase::recheckWritersTurn() {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    if (m_turnToken.load() == 0 && !m_registered) return;
    if (!inTransaction()) {
        noteTransactionEnded();
        return;
    }
    // The caller's statement keeps its own errors.
    std::vector<ZRSqlError> errors = m_errors;
    const int held = writersLockHeld();
    m_errors = std::move(errors);
    if (held == 0) {
        forgetWritersTurn();
    } else if (held == 1) {
        // Rows the rollback took back may have given ids kept under the old token.
        noteWritersTurnHeld();
    } else {
        // Not known: ids are kept under no token and a change takes the turn again (a lock its
        // transaction holds is granted at once), while the other sessions of the thread are still
        // refused rather than left waiting for a lock it may hold.
        m_turnTransaction = 0;
        m_turnToken = 0;
    }
}

void ZRSesDBBase::setServerIdentity(std::string identity) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_serverIdentity = std::move(identity);
}

void ZRSesDBBase::setPrivateServerIdentity() {
    setServerIdentity(std::string(getSessionType()) + "\x1fprivate/" + std::to_string(++g_privateDatabases));
}

std::string ZRSesDBBase::turnIdentity() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return m_serverIdentity.empty() ? zr::db::databaseIdentityKey(*this) : m_serverIdentity;
}

bool ZRSesDBBase::turnHeldByAnotherSessionOfThread() {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    for (const TurnHolder& other : turnHoldersOfThread(this, turnIdentity())) {
        // An entry whose transaction ended unseen (its connection lost, say) holds nothing: the server
        // says so of the connection the entry names.
        if (other.backendPid != 0 && writersLockHeldBy(other.backendPid) == 0) {
            forgetStaleTurnHolder(other);
            continue;
        }
        return true;
    }
    return false;
}

void ZRSesDBBase::refuseTurnOfThread() {
    clearErrors();
    addError(zr::db::packSqlState("55P03"),
             "55P03: lock not available: another session of this thread holds the writers' turn of "
             "the database in its open transaction");
    noteFailure();
}

int ZRSesDBBase::takeWritersTurn(bool onlyIfFree, bool* busy) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    if (busy != nullptr) *busy = false;
    if (!inTransaction() || holdsWritersTurn()) return 1;
    const std::string sql = zr::db::definitionWriterTurnStatement(getSessionType(), onlyIfFree);
    if (sql.empty()) {
        // Where the write transaction is the lock, a transaction that is not one cannot become one
        // here: it holds the turn only when it already writes.
        const int held = writersLockHeld();
        clearErrors();
        if (held != 0) {
            if (held == 1) noteWritersTurnHeld();
            return 1;
        }
        addError(kDeferredTransaction,
                 "the open transaction was begun without the write lock (a deferred BEGIN) and cannot take "
                 "the writers' turn now; begin it with BEGIN IMMEDIATE or the session's beginTransaction()");
        noteFailure();
        return 0;
    }
    // That session cannot end while its thread waits here.
    if (turnHeldByAnotherSessionOfThread()) {
        refuseTurnOfThread();
        return 0;
    }
    // Run as the session's own command, not as a statement of the caller's: statementCount and the
    // test faults count the caller's statements only. A refusal counts as any other.
    ZRSqlRowSet rows;
    clearErrors();
    const int ran = doExecute(sql.c_str(), nullptr, 0, rows);
    if (ran < 0) {
        noteFailure();
        return 0;
    }
    const int64_t answer = rows.rowCount() == 1 ? rows.column(0, 0).asInt() : 0;
    if (answer == -1) {
        clearErrors();
        addError(zr::db::packSqlState("25000"),
                 "25000: the open transaction reads one snapshot, taken at its first statement (ISOLATION LEVEL "
                 "REPEATABLE READ or SERIALIZABLE, by its BEGIN or a default), and cannot take the writers' "
                 "turn: what it reads may be older than its turn; begin it with BEGIN ISOLATION LEVEL READ "
                 "COMMITTED or the session's beginTransaction()");
        noteFailure();
        return 0;
    }
    if (answer != 1) {
        clearErrors();
        if (busy != nullptr) *busy = true;
        return 0;
    }
    noteWritersTurnHeld();
    return 1;
}

namespace {

// An identifier the code chose: a letter or "_", then letters, digits and "_"; never the name of the
// PostgreSQL statement savepoint, in any case (unquoted names fold to lower case there).
bool savepointNameUsable(const char* name) {
    if (name == nullptr || *name == '\0' || std::isdigit(static_cast<unsigned char>(*name))) return false;
    size_t length = 0;
    for (const char* p = name; *p != '\0'; ++p, ++length) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) && c < 0x80) && c != '_') return false;
        if (length >= 63) return false;
    }
    return strcasecmp(name, "zr_stmt") != 0;
}

}  // namespace

int ZRSesDBBase::savepoint(const char* name) {
    return savepointStep("SAVEPOINT ", name);
}

int ZRSesDBBase::rollbackToSavepoint(const char* name) {
    return savepointStep("ROLLBACK TO SAVEPOINT ", name);
}

int ZRSesDBBase::releaseSavepoint(const char* name) {
    return savepointStep("RELEASE SAVEPOINT ", name);
}

int ZRSesDBBase::savepointStep(const char* verb, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    clearErrors();
    if (!savepointNameUsable(name)) {
        addError(zr::db::packSqlState("42602"), std::string("42602: not a usable savepoint name: ") +
                                                    (name != nullptr ? name : "(null)"));
        return 0;
    }
    if (!inTransaction()) {
        addError(zr::db::packSqlState("25P01"), "25P01: a savepoint needs an open transaction");
        return 0;
    }
    const bool tracked = drawsCountersOutside();
    const int ok = doSavepointCommand(std::string(verb) + name, savepointKnown(name));
    // A turn taken after that savepoint was set went with the rollback.
    if (strncmp(verb, "ROLLBACK", 8) == 0) recheckWritersTurn();
    if (!tracked) return ok;
    // The innermost open savepoint of that name (a later one of the same name hides an earlier one).
    size_t at = m_savepointNames.size();
    for (size_t i = m_savepointNames.size(); i > 0; --i) {
        if (strcasecmp(m_savepointNames[i - 1].c_str(), name) == 0) {
            at = i - 1;
            break;
        }
    }
    const bool found = at < m_savepointNames.size();
    if (strncmp(verb, "SAVEPOINT", 9) == 0) {
        if (ok == 1) m_savepointNames.emplace_back(name);
    } else if (strncmp(verb, "ROLLBACK", 8) == 0) {
        if (ok != 1 || !found) {
            // Which locks are left is not known: forgetting them all costs at most a wait.
            m_heldCounterRows.clear();
            if (ok != 1) m_savepointNames.clear();
        } else {
            // The savepoint stays; rows first held after it lost their locks with the rollback.
            m_savepointNames.resize(at + 1);
            std::erase_if(m_heldCounterRows, [at](const auto& row) { return row.second > at; });
        }
    } else if (ok == 1 && found) {
        // Released: what was held after it now belongs to the level around it.
        m_savepointNames.resize(at);
        for (auto& row : m_heldCounterRows) row.second = std::min(row.second, at);
    }
    return ok;
}

bool ZRSesDBBase::holdsCounterRow(const std::string& key) const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return m_heldCounterRows.count(key) != 0;
}

void ZRSesDBBase::noteCounterRowHeld(const std::string& key, bool lockedBefore) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    const size_t depth = lockedBefore ? 0 : m_savepointNames.size();
    auto [row, added] = m_heldCounterRows.emplace(key, depth);
    if (!added) row->second = std::min(row->second, depth);
}

void ZRSesDBBase::forgetCounterRows() {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_heldCounterRows.clear();
    m_savepointNames.clear();
    m_savepointsByStatement = false;
}

bool ZRSesDBBase::savepointKnown(const char* name) const {
    // A savepoint statement of the caller's may have set or ended any.
    if (m_savepointsByStatement || !drawsCountersOutside()) return false;
    return std::any_of(m_savepointNames.begin(), m_savepointNames.end(),
                       [&](const std::string& n) { return strcasecmp(n.c_str(), name) == 0; });
}

int ZRSesDBBase::doSavepointCommand(const std::string& sql, bool) {
    ZRSqlRowSet rows;
    return doExecute(sql.c_str(), nullptr, 0, rows) >= 0 ? 1 : 0;
}

// The armed test fault, when this statement is the one it names: records the failure, or throws as a
// lost connection does.
bool ZRSesDBBase::injectedFault() {
    if (m_faultAt == 0 || m_statements.load() != m_faultAt) return false;
    m_faultAt = 0;
    m_faultFired = true;
    if (m_faultKind == 1) {
        ++m_failedStatements;
        ++m_hardFailures;
        noteProcessFailure({ZRSqlError{zr::db::kInjectedFailureCode, zr::db::kInjectedFailureText}});
        throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError, zr::db::kInjectedFailureText);
    }
    addError(zr::db::kInjectedFailureCode, zr::db::kInjectedFailureText);
    noteFailure();
    return true;
}

void ZRSesDBBase::noteFailure() {
    ++m_failedStatements;
    m_lastFailure = m_errors;
    if (zr::db::isDuplicateKeyError(m_errors)) return;
    ++m_hardFailures;
    m_lastHardFailure = m_errors;
    noteProcessFailure(m_errors);
}

std::vector<ZRSqlError> ZRSesDBBase::lastHardFailureErrors() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return m_lastHardFailure;
}

std::vector<ZRSqlError> ZRSesDBBase::lastFailureErrors() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return m_lastFailure;
}

void ZRSesDBBase::restoreErrors(std::vector<ZRSqlError> errors) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_errors = std::move(errors);
}

void ZRSesDBBase::armStatementFault(uint64_t n, int kind) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_faultAt = n == 0 ? 0 : m_statements.load() + n;
    m_faultKind = kind;
    m_faultFired = false;
}

bool ZRSesDBBase::statementFaultFired() const {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    return m_faultFired;
}

int ZRSesDBBase::runCounterStatement(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows,
                                     bool outside) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    if (!outside || !drawsCountersOutside()) return runStatement(sql, params, count, rows);
    ++m_statements;
    clearErrors();
    rows.clearRows();
    if (sql == nullptr || (count > 0 && params == nullptr)) {
        addError(-1, "no statement text or parameters missing");
        return -1;
    }
    if (injectedFault()) return -1;
    const int result = doExecuteOutside(sql, params, count, rows);
    // A lock time-out sends the draw into the transaction; any other refusal (a read-only database, a
    // user without the right to write) is the draw's failure, counted as any statement's is.
    if (result < 0 && !zr::db::isLockTimeoutError(m_errors)) noteFailure();
    return result;
}

void ZRSesDBBase::clearErrors() {
    m_errors.clear();
}

void ZRSesDBBase::addError(long code, std::string text) {
    m_errors.push_back(ZRSqlError{code, std::move(text)});
}

void ZRSesDBBase::setServerVersion(std::string text) {
    std::lock_guard<std::recursive_mutex> lock(m_backend);
    m_version = std::move(text);
    m_versionKnown = true;
}

// ---- DbmsSession ----

DbmsSession::DbmsSession(ZRSesDBBase* session) : m_session(session) {
    track(&LiveObjects::handles, this, true);
}

ZRSesDBBase* DbmsSession::getSessionInterface() {
    return m_session;
}

DbmsSession::~DbmsSession() {
    track(&LiveObjects::handles, this, false);
}

int DbmsSession::isUsable() const {
    return m_session != nullptr && m_session->isConnected() ? 1 : 0;
}

namespace zr::db {

void injectStatementFault(ZRSesDBBase& session, uint64_t n, StatementFault fault) {
    session.armStatementFault(n, fault == StatementFault::Throw ? 1 : 0);
}

void clearStatementFault(ZRSesDBBase& session) {
    session.armStatementFault(0, 0);
}

bool statementFaultFired(const ZRSesDBBase& session) {
    return session.statementFaultFired();
}

std::string databaseIdentityKey(const ZRSesDBBase& session) {
    auto text = [](const char* p) { return std::string(p == nullptr ? "" : p); };
    // The unit separator cannot occur in a type, host or database name.
    return text(session.getSessionType()) + '\x1f' + text(session.getProperty(ZR_SES_SERVER)) + '\x1f' +
           text(session.getProperty(ZR_SES_DB_NAME));
}

uint64_t processHardFailureCount() { return processFailures().count.load(); }

std::vector<ZRSqlError> processLastHardFailureErrors() {
    ProcessFailures& failures = processFailures();
    std::lock_guard<std::mutex> guard(failures.lock);
    return failures.last;
}

void enterExpectedRefusal() { ++t_expectedRefusals; }

void holdRefusals(HeldRefusals* held) { t_heldRefusals.push_back(held); }

void releaseHeldRefusals(HeldRefusals* held, bool count) {
    const auto at = std::find(t_heldRefusals.begin(), t_heldRefusals.end(), held);
    if (at == t_heldRefusals.end()) return;
    // What it held goes to the unit around it, which may still be undone, else to the process.
    HeldRefusals* outer = at == t_heldRefusals.begin() ? nullptr : *(at - 1);
    t_heldRefusals.erase(at);
    if (count) {
        for (std::vector<ZRSqlError>& errors : held->refusals) {
            if (outer != nullptr) {
                outer->refusals.push_back(std::move(errors));
            } else {
                countInProcess(errors);
            }
        }
    }
    held->refusals.clear();
}

void leaveExpectedRefusal() { --t_expectedRefusals; }

ZRSesDBBase* liveSessionAt(intptr_t address) {
    return isLive(&LiveObjects::sessions, address) ? reinterpret_cast<ZRSesDBBase*>(address) : nullptr;
}

DbmsSession* liveDbmsSessionAt(intptr_t address) {
    return isLive(&LiveObjects::handles, address) ? reinterpret_cast<DbmsSession*>(address) : nullptr;
}

namespace {

bool isDuplicateKeyCode(long code) {
    // SQLite's extended codes for a primary key and a unique index; PostgreSQL's unique_violation.
    constexpr long kSQLitePrimaryKey = 1555, kSQLiteUnique = 2067;
    static const long kPgUnique = packSqlState("23505");
    return code == kSQLitePrimaryKey || code == kSQLiteUnique || code == kPgUnique;
}

}  // namespace

bool isDuplicateKeyError(const ZRSesDBBase& session) {
    for (int i = 0; i < session.getErrorCount(); ++i) {
        if (isDuplicateKeyCode(session.getError(i)->code)) return true;
    }
    return false;
}

bool isDuplicateKeyError(const std::vector<ZRSqlError>& errors) {
    for (const ZRSqlError& error : errors) {
        if (isDuplicateKeyCode(error.code)) return true;
    }
    return false;
}

bool isWriteRefusedError(const std::vector<ZRSqlError>& errors) {
    // SQLite's primary codes READONLY and FULL (extended codes keep them in the low byte);
    // PostgreSQL's read_only_sql_transaction, insufficient_privilege and disk_full.
    constexpr long kSQLiteReadOnly = 8, kSQLiteFull = 13;
    static const long kPgReadOnly = packSqlState("25006");
    static const long kPgNoRight = packSqlState("42501");
    static const long kPgDiskFull = packSqlState("53100");
    for (const ZRSqlError& error : errors) {
        const long code = error.code;
        if (code == kPgReadOnly || code == kPgNoRight || code == kPgDiskFull) return true;
        if (code > 0 && code < 0x10000 && ((code & 0xFF) == kSQLiteReadOnly || (code & 0xFF) == kSQLiteFull))
            return true;
    }
    return false;
}

bool isRetryableConflictError(const std::vector<ZRSqlError>& errors) {
    static const long kDeadlock = packSqlState("40P01");
    static const long kSerialization = packSqlState("40001");
    for (const ZRSqlError& error : errors) {
        if (error.code == kDeadlock || error.code == kSerialization) return true;
    }
    return false;
}

bool isLockTimeoutError(const std::vector<ZRSqlError>& errors) {
    static const long kLockNotAvailable = packSqlState("55P03");
    for (const ZRSqlError& error : errors) {
        if (error.code == kLockNotAvailable) return true;
    }
    return false;
}

}  // namespace zr::db
