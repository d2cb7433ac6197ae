// Feeds arbitrary bytes to Fmtport as its input file: the list, check and summary runs, then the
// import with conflict mode 3 inside a transaction that is rolled back, so the database never grows.
// Every record handler is reached through the runs' dispatch tables. Built and run by scripts/fuzz
// (clang, -fsanitize=fuzzer,address,undefined); the seed corpus is fuzz/fmtport_reader_corpus.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "pvx26base/zrdbopen.h"
#include "utik21/i18n.h"
#include "utik21/logobject.h"
#include "zrfmgrie.h"
#include "zrfresultlog.h"

namespace {

// The library's own messages go nowhere; the runs' capture still sees the tool's.
class DiscardLog : public QORV::UTIK::LogObject {
  public:
    DiscardLog() : LogObject("FmtportFuzzDiscard", 0xFFFFFFFFu) {}
    bool TakeRecord(const QORV::UTIK::LogMessage&) override { return true; }
};

// Console output of the runs is dropped.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

struct Setup {
    DiscardLog discard;
    QORV::UTIK::ScopeLogger quiet{discard};
    NullBuffer null;
    std::string dir;
    std::string input;
    std::unique_ptr<ZRSesDBBase> session;
    const QORV::UTIK::I18NEncodingContext* encoding = nullptr;

    Setup() {
        // Under $TMPDIR: scripts/fuzz gives each run a folder it removes when the run ends. The result
        // log and the error file are written in the working directory, so the folder becomes it.
        const char* base = getenv("TMPDIR");
        dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fmtport_fuzz.XXXXXX";
        if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) abort();
        input = dir + "/input.exp";
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        session = zr::db::openSQLite(dir + "/definitions.sqlite", options);
        if (!session) abort();
        std::cout.rdbuf(&null);
        std::cerr.rdbuf(&null);
        ZRFMgrIe& ie = g_fmgrIe;
        if (!ie.OpenLog()) abort();
        ie.m_dbSession = session.get();
        if (ie.Connect() != 1) abort();
        ie.m_conflictMode = 3;
        if (input.size() >= sizeof ie.m_fileName) abort();
        input.copy(ie.m_fileName, input.size());
        ie.m_fileName[input.size()] = '\0';
        encoding = QORV::UTIK::I18NEncoding::GetDefaultContext();
    }
};

void EmptyLists(ZRFMgrIe& ie) {
    ie.m_inventory.RemoveAll();
    ie.m_renamed.RemoveAll();
    ie.m_kept.RemoveAll();
}

// One run over the input file as the program makes it; the open streams are closed after it.
void RunMode(Setup& setup, int mode) {
    ZRFMgrIe& ie = g_fmgrIe;
    ie.m_runMode = mode;
    std::remove(ie.m_errorFileName);
    if (ie.OpenInputFiles()) {
        if (mode == 2) {
            if (ZRFBeginTransaction(ie.GetSession())) {
                ie.ImportAll();
                // Whatever the items committed of their own, the input leaves nothing behind.
                while (g_transactionDepth > 0) ZRFRollbackTransaction(ie.GetSession());
            }
        } else if (mode == 5) {
            ie.SummarizeFile();
        } else {
            ie.ListOrCheckFile();
        }
    }
    ie.m_mainStream.close();
    ie.m_errorStream.close();
    ie.m_mainStream.clear();
    ie.m_errorStream.clear();
    std::remove(ie.m_errorFileName);
    EmptyLists(ie);
    QORV::UTIK::I18NEncoding::SetDefaultContext(setup.encoding);
    ie.GetSession()->setClientEncodingToDefault();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    {
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) abort();
    }
    ZRFMgrIe& ie = g_fmgrIe;
    // A fresh result log per input: the old one would grow for the whole run.
    ie.m_resultLog.reset();
    if (!ie.OpenLog()) abort();
    for (const int mode : {3, 4, 5, 2}) RunMode(setup, mode);
    return 0;
}
