#pragma once
// What the Fmtport tests share: the console streams captured, texts rendered from the catalogue the
// program loads, an application object of its own over a result log in a temporary directory, and a
// workspace for runs of the program on each back end.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "testing/fmtportworkspace.h"
#include "testing/testenv.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfresultlog.h"

namespace fiekit {

// Standard input, output and error of the process redirected to strings for the scope.
class Console {
  public:
    explicit Console(const std::string& input = "") : m_in(input) {
        m_oldIn = std::cin.rdbuf(m_in.rdbuf());
        m_oldOut = std::cout.rdbuf(m_out.rdbuf());
        m_oldErr = std::cerr.rdbuf(m_err.rdbuf());
    }
    ~Console() {
        std::cin.rdbuf(m_oldIn);
        std::cout.rdbuf(m_oldOut);
        std::cerr.rdbuf(m_oldErr);
        std::cin.clear();
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    std::string out() const { return m_out.str(); }
    std::string err() const { return m_err.str(); }

  private:
    std::istringstream m_in;
    std::ostringstream m_out, m_err;
    std::streambuf* m_oldIn;
    std::streambuf* m_oldOut;
    std::streambuf* m_oldErr;
};

// A text of the tool's set as the program renders it.
template <class... P>
std::string Text(uint32_t index, const P&... params) {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue(ZRF_CATALOGUE);
    return ZRFMessageText(index, params...);
}

// A status line after 3058 (or 3059), without its line ends.
inline std::string StatusLine(int32_t status, const std::string& tail = "", bool permission = false) {
    return Text(permission ? ZRF_MSG_PERMISSION_STATUS_START : ZRF_MSG_STATUS_START) + Text(ZRFStatusIndex(status)) +
           tail;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An application object whose result log is "Fmtport.log" in a temporary directory that is the
// working directory for the scope.
class IeInDir {
  public:
    IeInDir() : m_cwd(m_dir.path()), m_ie(std::make_unique<ZRFMgrIe>("Fmtport.log", "Fmtport.err")) {
        m_ie->OpenLog();
    }
    ZRFMgrIe& ie() { return *m_ie; }
    ZRFResultLog& log() { return *m_ie->GetResultLog(); }
    const qorv::testing::TempDir& dir() const { return m_dir; }
    std::string logText() {
        log().GetStream().flush();
        return ReadFile(m_dir.file("Fmtport.log"));
    }

  private:
    qorv::testing::TempDir m_dir;
    qorv::testing::ScopedCwd m_cwd;
    std::unique_ptr<ZRFMgrIe> m_ie;
};

// A workspace for runs of the program (A: entry "fmtport", B: entry "target") and the logs of a run.
class Workspace {
  protected:
    qorv::testing::FmtportWorkspace& ws() { return *m_ws; }
    std::string messageLog() { return ws().read("QORVMessageLog.nml"); }
    bool logged(int code) {
        return messageLog().find("code=" + std::to_string(code) + " ") != std::string::npos;
    }
    std::string log() { return ws().read("Fmtport.log"); }
    // The logs of the last run removed.
    void clean() {
        for (const char* f : {"Fmtport.log", "Fmtport.err", "QORVMessageLog.nml"})
            std::remove(ws().file(f).c_str());
    }

    std::unique_ptr<qorv::testing::FmtportWorkspace> m_ws;
};

// Runs on the back end of the parameter; PostgreSQL cases are skipped where there is no test server.
class RunTest : public ::testing::TestWithParam<qorv::testing::Backend>, protected Workspace {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = qorv::testing::FmtportWorkspace::create(GetParam(), FMTPORT_PATH, &why);
        if (!m_ws && GetParam() == qorv::testing::Backend::PostgreSQL) GTEST_SKIP() << why;
        ASSERT_TRUE(m_ws) << why;
    }
    bool sqlite() const { return GetParam() == qorv::testing::Backend::SQLite; }
};

// Runs on SQLite.
class SQLiteRunTest : public ::testing::Test, protected Workspace {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = qorv::testing::FmtportWorkspace::create(qorv::testing::Backend::SQLite, FMTPORT_PATH, &why);
        ASSERT_TRUE(m_ws) << why;
    }
};

}  // namespace fiekit
