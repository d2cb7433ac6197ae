#pragma once
// A workspace for runs of the format export/import program: a fresh directory that is its working
// directory and its message log directory, a sessions.conf (found through QORV_SESSION_CONFIG, kept
// outside the directory) whose entry "fmtport" names database A and "target" database B, and the
// catalogues of QORV_ROOT.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/dbfixture.h"
#include "testing/programrunner.h"
#include "testing/testenv.h"

namespace qorv::testing {

struct FmtportRun {
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
    // The names of the files and directories left in the working directory, sorted.
    std::vector<std::string> files;
};

class FmtportWorkspace {
  public:
    // SQLite: both databases with `user = qa_owner` and `users = qa_other`. PostgreSQL: databases of
    // the test server. Null with the reason when the back end is not available.
    static std::unique_ptr<FmtportWorkspace> create(Backend backend, const std::string& programPath,
                                                    std::string* whyNot = nullptr);
    ~FmtportWorkspace();
    FmtportWorkspace(const FmtportWorkspace&) = delete;
    FmtportWorkspace& operator=(const FmtportWorkspace&) = delete;

    // Runs the program with the arguments and standard input. `env` sets (or, with nullopt, unsets)
    // further variables over the workspace's.
    FmtportRun run(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {}) const;

    TestDatabase& databaseA() { return *m_a; }
    TestDatabase& databaseB() { return *m_b; }
    std::string dir() const { return m_dir.path().string(); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string write(const std::string& name, const std::string& text) const { return m_dir.write(name, text); }
    // The file's content; empty when it is missing.
    std::string read(const std::string& name) const;
    const std::string& sessionsConf() const { return m_conf; }
    const std::string& programPath() const { return m_program; }

  private:
    FmtportWorkspace() = default;

    std::string m_program;
    TempDir m_dir;
    TempDir m_confDir;
    std::string m_conf;
    std::unique_ptr<TestDatabase> m_a;
    std::unique_ptr<TestDatabase> m_b;
};

}  // namespace qorv::testing
