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
    // A on one back end and B on another (or the same), with the same two users on both sides, as a
    // round trip between them needs: with a PostgreSQL side, OWNER is the server's user and OTHER a
    // login role of a fresh name, made here and removed with the workspace, and a SQLite side acts as
    // OWNER and knows OTHER; on SQLite alone, as above.
    static std::unique_ptr<FmtportWorkspace> create(Backend a, Backend b, const std::string& programPath,
                                                    std::string* whyNot = nullptr);
    ~FmtportWorkspace();
    FmtportWorkspace(const FmtportWorkspace&) = delete;
    FmtportWorkspace& operator=(const FmtportWorkspace&) = delete;

    // Runs the program with the arguments and standard input. `env` sets (or, with nullopt, unsets)
    // further variables over the workspace's.
    FmtportRun run(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {}) const;

    // The program with the arguments as run() starts it (for a run in the background).
    ProgramSpec spec(const std::vector<std::string>& args, const std::string& input = "",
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
    // The user the program acts as, and the second user of the two-back-end workspace ("" without one).
    const std::string& ownerName() const { return m_owner; }
    const std::string& otherName() const { return m_other; }
    // A session on the database acting as OWNER, as the program's; the caller closes it before the
    // workspace goes.
    std::unique_ptr<ZRSesDBBase> openAsOwner(const TestDatabase& db) const;

  private:
    FmtportWorkspace() = default;
    static std::unique_ptr<FmtportWorkspace> make(Backend a, Backend b, const std::string& programPath,
                                                  std::string* whyNot, bool withOther);

    std::string m_program;
    TempDir m_dir;
    TempDir m_confDir;
    std::string m_conf;
    std::unique_ptr<TestDatabase> m_a;
    std::unique_ptr<TestDatabase> m_b;
    std::string m_owner;
    std::string m_other;
    bool m_otherRole = false;
};

}  // namespace qorv::testing
