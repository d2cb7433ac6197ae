/*
 * Prepares what an external program needs for a test run: two databases, a configuration file
 * naming them and a fresh working directory. Both create() overloads go through make(), which
 * settles the user names, closes its own sessions and writes the configuration. run() then starts
 * the program from what spec() assembles and gathers its output. A PostgreSQL role made on the way
 * is dropped by the destructor, whose body runs while the database members are still alive.
 */
#include "testing/fmtportworkspace.h"

#include <pvx26base/zrdbopen.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "testing/rows.h"
#include "testing/sessionsconf.h"

namespace qorv::testing {

// Makes no second role: on PostgreSQL otherName() ends up empty, while on SQLite it is still
// "qa_other", since make() looks at the flag only when a server is involved.
std::unique_ptr<FmtportWorkspace> FmtportWorkspace::create(Backend backend, const std::string& programPath,
                                                           std::string* whyNot) {
    return make(backend, backend, programPath, whyNot, false);
}

std::unique_ptr<FmtportWorkspace> FmtportWorkspace::create(Backend a, Backend b, const std::string& programPath,
                                                           std::string* whyNot) {
    return make(a, b, programPath, whyNot, true);
}

std::unique_ptr<FmtportWorkspace> FmtportWorkspace::make(Backend a, Backend b, const std::string& programPath,
                                                         std::string* whyNot, bool withOther) {
    std::unique_ptr<FmtportWorkspace> ws(new FmtportWorkspace);
    ws->m_program = programPath;
    ws->m_a = TestDatabase::create(a, true, whyNot);
    if (!ws->m_a) return nullptr;
    ws->m_b = TestDatabase::create(b, true, whyNot);
    if (!ws->m_b) return nullptr;
    ws->m_owner = "qa_owner";
    ws->m_other = "qa_other";
    // A wins when both sides are PostgreSQL, so the role is created once. A SQLite A with a
    // PostgreSQL B picks B; two SQLite sides give null and keep the fixed names.
    TestDatabase* server = a == Backend::PostgreSQL ? ws->m_a.get() : b == Backend::PostgreSQL ? ws->m_b.get() : nullptr;
    if (server != nullptr) {
        ws->m_owner = queryText(server->session(), "SELECT current_user");
        ws->m_other.clear();
        if (withOther) {
            // Eight hexadecimal digits and the terminator: 0x2a gives "qa0000002a_other".
            // PostgreSQL roles belong to the whole server, not to one database, so a fixed name
            // would clash between parallel runs.
            char tag[9];
            std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(std::random_device{}()));
            const std::string other = std::string("qa") + tag + "_other";
            const std::string sql = "CREATE ROLE " + other + " LOGIN";
            if (exec(server->session(), sql.c_str()) < 0) {
                if (whyNot != nullptr) *whyNot = sql + ": " + lastError(server->session());
                return nullptr;
            }
            ws->m_other = other;
            // Set only once CREATE ROLE has succeeded, so after an earlier return the destructor
            // has nothing to drop.
            ws->m_otherRole = true;
        }
    }
    // The program opens the databases itself.
    ws->m_a->closeSession();
    ws->m_b->closeSession();
    std::vector<SessionsConfEntry> entries;
    for (const auto& [section, db] : {std::pair<const char*, TestDatabase*>{"fmtport", ws->m_a.get()},
                                      std::pair<const char*, TestDatabase*>{"target", ws->m_b.get()}}) {
        SessionsConfEntry e;
        e.section = section;
        if (db->backend() == Backend::PostgreSQL) {
            e.driver = "postgresql";
            e.conninfo = db->location();
        } else {
            e.driver = "sqlite";
            e.database = db->location();
            e.user = ws->m_owner;
            if (!ws->m_other.empty()) e.users = {ws->m_other};
        }
        entries.push_back(e);
    }
    ws->m_conf = writeSessionsConf(ws->m_confDir.path().string(), entries);
    return ws;
}

FmtportWorkspace::~FmtportWorkspace() {
    if (!m_otherRole) return;
    // make() closed the sessions, so the drop needs a new one, on the same side that make() chose.
    TestDatabase* server = m_a && m_a->backend() == Backend::PostgreSQL ? m_a.get() : m_b.get();
    std::unique_ptr<ZRSesDBBase> session = server ? server->openSession() : nullptr;
    const std::string sql = "DROP ROLE IF EXISTS " + m_other;
    if (!session || exec(*session, sql.c_str()) < 0) ADD_FAILURE() << "cannot remove the role " << m_other;
}

std::unique_ptr<ZRSesDBBase> FmtportWorkspace::openAsOwner(const TestDatabase& db) const {
    if (db.backend() == Backend::PostgreSQL) return db.openSession();
    // The same user and known users as in the SQLite entry of sessions.conf, so that test and
    // program act under one identity.
    zr::db::SQLiteOptions options;
    options.user = m_owner;
    if (!m_other.empty()) options.users = {m_other};
    return zr::db::openSQLite(db.location(), options);
}


ProgramSpec FmtportWorkspace::spec(const std::vector<std::string>& args, const std::string& input,
                                   const std::vector<std::pair<std::string, std::optional<std::string>>>& env) const {
    ProgramSpec spec;
    spec.path = m_program;
    spec.args = args;
    spec.cwd = m_dir.path().string();
    spec.input = input;
    spec.env = {{"QORV_SESSION_CONFIG", m_conf}, {"QORV_LOG_DIR", m_dir.path().string()}};
    if (const char* root = std::getenv("QORV_ROOT")) spec.env.emplace_back("QORV_ROOT", std::string(root));
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    return spec;
}

FmtportRun FmtportWorkspace::run(const std::vector<std::string>& args, const std::string& input,
                                 const std::vector<std::pair<std::string, std::optional<std::string>>>& env) const {
    const ProgramResult result = RunProgram(spec(args, input, env));

    FmtportRun run;
    run.exitStatus = result.exitStatus;
    run.signal = result.signal;
    run.timedOut = result.timedOut;
    run.out = result.out;
    run.err = result.startError.empty() ? result.err : result.err + result.startError;
    // Lists the top level only, including what write() or earlier runs left there. The iterator's
    // order is unspecified, hence the sort.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        run.files.push_back(entry.path().filename().string());
    std::sort(run.files.begin(), run.files.end());
    return run;
}

std::string FmtportWorkspace::read(const std::string& name) const {
    // Binary mode keeps line ends as written. An empty file reads the same as a missing one.
    std::ifstream in(m_dir.file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qorv::testing
