#include "testing/fmtportworkspace.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/sessionsconf.h"

namespace qorv::testing {

std::unique_ptr<FmtportWorkspace> FmtportWorkspace::create(Backend backend, const std::string& programPath,
                                                           std::string* whyNot) {
    std::unique_ptr<FmtportWorkspace> ws(new FmtportWorkspace);
    ws->m_program = programPath;
    ws->m_a = TestDatabase::create(backend, true, whyNot);
    if (!ws->m_a) return nullptr;
    ws->m_b = TestDatabase::create(backend, true, whyNot);
    if (!ws->m_b) return nullptr;
    // The program opens the databases itself.
    ws->m_a->closeSession();
    ws->m_b->closeSession();
    const bool pg = backend == Backend::PostgreSQL;
    std::vector<SessionsConfEntry> entries;
    for (const auto& [section, db] : {std::pair<const char*, TestDatabase*>{"fmtport", ws->m_a.get()},
                                      std::pair<const char*, TestDatabase*>{"target", ws->m_b.get()}}) {
        SessionsConfEntry e;
        e.section = section;
        e.driver = pg ? "postgresql" : "sqlite";
        if (pg) {
            e.conninfo = db->location();
        } else {
            e.database = db->location();
            e.user = "qa_owner";
            e.users = {"qa_other"};
        }
        entries.push_back(e);
    }
    ws->m_conf = writeSessionsConf(ws->m_confDir.path().string(), entries);
    return ws;
}

FmtportWorkspace::~FmtportWorkspace() = default;

FmtportRun FmtportWorkspace::run(const std::vector<std::string>& args, const std::string& input,
                                 const std::vector<std::pair<std::string, std::optional<std::string>>>& env) const {
    ProgramSpec spec;
    spec.path = m_program;
    spec.args = args;
    spec.cwd = m_dir.path().string();
    spec.input = input;
    spec.env = {{"QORV_SESSION_CONFIG", m_conf}, {"QORV_LOG_DIR", m_dir.path().string()}};
    if (const char* root = std::getenv("QORV_ROOT")) spec.env.emplace_back("QORV_ROOT", std::string(root));
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    const ProgramResult result = RunProgram(spec);

    FmtportRun run;
    run.exitStatus = result.exitStatus;
    run.signal = result.signal;
    run.timedOut = result.timedOut;
    run.out = result.out;
    run.err = result.startError.empty() ? result.err : result.err + result.startError;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        run.files.push_back(entry.path().filename().string());
    std::sort(run.files.begin(), run.files.end());
    return run;
}

std::string FmtportWorkspace::read(const std::string& name) const {
    std::ifstream in(m_dir.file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace qorv::testing
