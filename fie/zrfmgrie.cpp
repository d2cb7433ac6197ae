// The application object of the format export/import program: the run, the connection, the files,
// the nested transactions and the spinner.
#include "zrfmgrie.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include <kti26/zrktcontext.h>
#include <pvx26base/zrchangescope.h>
#include <pvx26base/zrdialect.h>
#include <pvx26base/zrktexception.h>
#include <pvx26base/zrparticipantname.h>
#include <pvx26base/zrreadsnapshot.h>
#include <pvx26base/zrsesdbbase.h>
#include <pvx26base/zrwriterlock.h>
#include <setra16/zrconfig.h>
#include <utik21/processinit.h>
#include <xrformats/zrfmgr.h>
#include <xrformats/zrfmgrcapi.h>
#include <xrperms/zrpermissionmgr.h>

#include "runfiles.h"
#include "toolcommon.h"
#include "toolconnect.h"
#include "zrfmessages.h"

// Built before main in this order, destroyed after it in the reverse order: the result log reports
// through the message set, and the application object's destructor may still write to the log.
QORV::UTIK::UserMessageSet g_ieMessageSet("Fmtport Message Set");
QORV::UTIK::LogObject g_ieLog("Fmtport", 0x7FC);
ZRFMgrIe g_fmgrIe("Fmtport.log", "Fmtport.err");
QORV::CONFIG::ZRConfig g_fmtportConfig;

int g_transactionDepth = 0;


namespace {

// The last guard of a run: a statement the database refused that no step reported fails the run,
// its reason on the console and in the result log.
bool RunRefused(const qorv::tools::Connection* connection, ZRFResultLog* log) {
    if (connection == nullptr) return false;
    std::ostringstream said;
    if (!connection->databaseRefused(said)) return false;
    std::cout << said.str() << std::flush;
    if (log != nullptr) log->GetStream() << said.str();
    return true;
}

// The texts that refuse an import by a session user whose name is longer than a participant holds,
// or whose name the encoding in use cannot hold.
constexpr uint32_t kMsgUserCannotOwn = 3280;
constexpr uint32_t kMsgUserNameUnheld = 3281;

}  // namespace

namespace {

// The wait for another importer's transaction was said; the tool runs one import per process.
bool g_saidWaiting = false;

constexpr const char* kSource = "zrfmgrie";
// Why an output that would land on the file being read is refused.
constexpr const char* kIsInput = "it is the input of this run";

void CopyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "");
}

ZRFResultLog* ResultLog() {
    return g_fmgrIe.GetResultLog();
}

// A transaction step the database refused: -4003 logged and set; the item fails. The database's own
// reason (a full disk, a read-only database) goes on the status line, and a database that takes no
// writes ends the run.
int RefusedStep(ZRSesDBBase* session = nullptr) {
    ZRF_LOG_STATUS(kSource, ZRF_TRANSACTION_FAILED);
    ZRFResultLog* log = ResultLog();
    if (log != nullptr) log->SetStatus(ZRF_TRANSACTION_FAILED, 0);
    std::vector<ZRSqlError> errors;
    for (int i = 0; session != nullptr && i < session->getErrorCount(); ++i) errors.push_back(*session->getError(i));
    if (!errors.empty()) {
        if (log != nullptr) log->LogStatus(errors.front().text.c_str());
        ZRFNoteRefusedWrite(errors);
    }
    return 0;
}

// A transport exception of a transaction step ends the process at once with its exit code, through
// the normal process exit; nothing is written.
template <class Step>
int SessionStep(Step&& step) {
    try {
        return step();
    } catch (const ZRKTExceptionBase& e) {
        std::exit(e.exitCode());
    }
}

// The savepoint of a nesting depth.
std::string SavepointName(int depth) {
    return "zrf_level_" + std::to_string(depth);
}

}  // namespace

// ---- argument list ----

void ZRFArgumentList::Reset(bool owning) {
    m_args.clear();
    m_copies.clear();
    m_owning = owning;
}

void ZRFArgumentList::Append(const char* text) {
    if (!m_owning) {
        m_args.push_back(text);
        return;
    }
    const size_t length = std::strlen(text);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length + 1);
    m_args.push_back(copy.get());
    m_copies.push_back(std::move(copy));
}

const char* ZRFArgumentList::At(int i) const {
    return (i < 0 || i >= Count()) ? nullptr : m_args[static_cast<size_t>(i)];
}

// ---- application object ----

ZRFMgrIe::ZRFMgrIe(const char* logFileName, const char* errorFileName) {
    CopyText(m_logFileName, sizeof m_logFileName, logFileName);
    CopyText(m_errorFileName, sizeof m_errorFileName, errorFileName);
}

ZRFMgrIe::~ZRFMgrIe() {
    m_copyStream.close();
    if (m_copyName[0] != '\0') {
        std::error_code ignored;
        std::filesystem::remove(m_copyName, ignored);
    }
    m_resultLog.reset();
    FreeLineBuffers();
    // Run closes the formatter manager; one made by Connect alone goes before its session does.
    if (m_fmgr != nullptr) ZRFMgrClose(m_fmgr);
    m_fmgr = nullptr;
}

int ZRFMgrIe::OpenLog(bool hold) {
    if (!m_resultLog) m_resultLog = std::make_unique<ZRFResultLog>(m_logFileName, hold);
    m_usable = m_resultLog->IsOk();
    return m_usable;
}

void ZRFMgrIe::FreeLineBuffers() {
    delete[] m_lineBuffer;
    m_lineBuffer = nullptr;
    delete[] m_continuationBuffer;
    m_continuationBuffer = nullptr;
    // A protected input's plain text goes with them.
    m_plainInput.str(std::string());
    m_plainErrors.str(std::string());
}

void ZRFMgrIe::PrintUsage(const char* program) {
    const char* name = program != nullptr ? program : "Fmtport";
    ZRFWriteMessage(std::cerr, ZRF_MSG_USAGE, name, qorv::tools::BuildBanner(), name);
    std::cerr << "\n\n" << std::flush;
}

int ZRFMgrIe::RefuseRunMode(const char* source) {
    ZRF_LOG_STATUS(source, ZRF_UNKNOWN_MODE);
    m_resultLog->SetStatus(ZRF_UNKNOWN_MODE, 0);
    m_resultLog->LogResult(0, "", nullptr);
    return 0;
}

int ZRFMgrIe::Run(int* argc, char** argv, char** envp) {
    ZRFArgumentList args;
    ZRFRequestList requests(20, true);
    int listCount = 0;
    int result = 1;

    if (!ParseCommandLine(argc, argv, &listCount, &args, &requests)) {
        // The refusal stays in the log, unless the log is a file of the run as far as the line tells.
        if (m_resultLog && m_resultLog->Holding() &&
            qorv::tools::RunFiles::ForSession(m_sessionEntry, m_contextLocator).Refusal(m_logFileName).empty()) {
            m_resultLog->Settle();
        }
        PrintUsage(argv != nullptr && *argc > 0 ? argv[0] : nullptr);
        result = 0;
    } else {
        if (QORV::CONFIG::g_nConfig != nullptr) {
            QORV::CONFIG::g_nConfig->init(*argc, argv, envp, "", m_contextLocator.c_str());
        }
        if (!CheckRunFiles()) {
            result = 0;
            if (m_resultLog && !m_resultLog->Holding()) Finish(result);
        } else if (m_runMode >= 2 && m_runMode <= 5 && !CheckInputFile()) {
            result = 0;
            Finish(result);
        } else if (!Connect()) {
            result = 0;
        } else {
            // An export shows the definitions as one commit left them, whatever an import does meanwhile.
            // Whatever a run did outside its records and components (its read snapshot, the routing
            // rules' pairs, the server's version, the checks at the end of an import): a statement the
            // database refused there leaves the run without what it read.
            ZRFUnitRefusals run(m_dbSession, m_resultLog.get());
            auto refused = [&] { return result == 1 && run.Failed(0, "", kSource, __LINE__); };
            // A list, check or summary compares the file with one commit too.
            std::optional<zr::db::ReadSnapshot> snapshot;
            if (m_runMode >= 0 && m_runMode <= 5 && m_runMode != 2 && m_dbSession != nullptr &&
                zr::db::longReadLeavesWritersFree(*m_dbSession))
                snapshot.emplace(m_dbSession);
            switch (m_runMode) {
                case 0:
                    if (!ExportSelected(&requests)) result = 0;
                    snapshot.reset();
                    if (refused()) result = 0;
                    if (m_exportFile.Active() && !FinishExportFile(result)) result = 0;
                    break;
                case 1:
                    if (!OpenExportFile()) {
                        result = 0;
                        break;
                    }
                    if (!ExportAll()) result = 0;
                    snapshot.reset();
                    // A database whose formats could not be read is no database without formats.
                    if (run.Any()) m_wholeWithoutFormats = false;
                    if (refused()) result = 0;
                    m_copyStream.close();
                    if (m_copyName[0] != '\0') std::remove(m_copyName);
                    if (!FinishExportFile(result == 1 || m_wholeWithoutFormats ? 1 : 0)) result = 0;
                    RemoveIfEmpty(m_logFileName);
                    break;
                case 2:
                    if (!SessionUserCanOwn()) {
                        result = 0;
                        break;
                    }
                    if (m_singleTransaction == 1 && !ZRFBeginTransaction(m_dbSession)) {
                        // The database's reason is logged; the run says what it kept, as a stopped one does.
                        const std::string text = ZRFMessageText(ZRF_MSG_NOTHING_STORED_NOT_BEGUN);
                        std::cout << std::endl << text << std::endl;
                        m_resultLog->GetStream() << text << std::endl << std::endl;
                        result = 0;
                        break;
                    }
                    if (!OpenInputFiles()) {
                        result = 0;
                        if (m_singleTransaction == 1) ZRFRollbackTransaction(m_dbSession);
                    } else {
                        if (!ImportAll()) result = 0;
                        // A failed record said its own refusal.
                        if (!m_importItemFailed && refused()) result = 0;
                        // Before the log is closed: a refused commit is reported there.
                        if (m_singleTransaction == 1) {
                            // One transaction: a refusal no step reported keeps it from being committed.
                            if (result == 1 && RunRefused(m_connection.get(), m_resultLog.get())) result = 0;
                            if (result == 1) {
                                if (!ZRFCommitTransaction(m_dbSession)) result = 0;
                            } else {
                                ZRFRollbackTransaction(m_dbSession);
                            }
                            if (result == 0) {
                                const std::string text = ZRFMessageText(ZRF_MSG_NOTHING_STORED);
                                std::cout << std::endl << text << std::endl;
                                m_resultLog->GetStream() << text << std::endl << std::endl;
                            }
                        }
                        m_copyStream.close();
                        if (m_copyName[0] != '\0') std::remove(m_copyName);
                        m_mainStream.close();
                        RemoveIfEmpty(m_logFileName);
                        if (m_tempErrorName[0] != '\0') std::remove(m_tempErrorName);
                        m_errorStream.close();
                        RemoveIfEmpty(m_errorFileName);
                        FreeLineBuffers();
                    }
                    // The other items are kept, but a run in which an item failed is no success.
                    if (m_importItemFailed) result = 0;
                    break;
                case 3:
                case 4:
                case 5:
                    if (!OpenInputFiles()) {
                        result = 0;
                        break;
                    }
                    if (!(m_runMode == 5 ? SummarizeFile() : ListOrCheckFile())) result = 0;
                    snapshot.reset();
                    if (refused()) result = 0;
                    m_copyStream.close();
                    m_mainStream.close();
                    if (m_tempErrorName[0] != '\0') std::remove(m_tempErrorName);
                    m_errorStream.close();
                    RemoveIfEmpty(m_errorFileName);
                    FreeLineBuffers();
                    break;
                default:
                    result = RefuseRunMode(kSource);
                    break;
            }
            if (result != 0 && RunRefused(m_connection.get(), m_resultLog.get())) result = 0;
            Finish(result);
        }
    }

    if (m_fmgr != nullptr) {
        ZRFMgrClose(m_fmgr);
        m_fmgr = nullptr;
    }
    return result;
}

bool ZRFMgrIe::SessionUserCanOwn() {
    ZRSesDBBase* session = m_dbSession;
    if (session == nullptr) return true;
    std::string text;
    const std::string unheld = zr::db::unheldSessionUser(*session);
    if (!unheld.empty()) {
        text = ZRFMessageText(kMsgUserNameUnheld, unheld, zr::db::sessionClientEncoding(*session));
    } else if (zr::db::sessionUserLongerThanParticipant(*session)) {
        const auto limit = static_cast<int32_t>(zr::db::kParticipantNameLimit);
        text = ZRFMessageText(kMsgUserCannotOwn, session->getUserName(), limit, limit);
    } else {
        return true;
    }
    std::cout << std::endl << text << std::endl;
    m_resultLog->GetStream() << text << std::endl << std::endl;
    return false;
}

int ZRFMgrIe::Connect() {
    int result = 1;
    int exitCode = 0;
    std::string reason;
    if (m_dbSession == nullptr) {
        static qorv::tools::Connector standard;
        qorv::tools::Connector& connector = m_connector != nullptr ? *m_connector : standard;
        m_connection = std::make_unique<qorv::tools::Connection>(connector.connect(
            m_contextLocator.empty() ? "DefaultContext" : "", m_contextLocator, m_sessionEntry));
        if (m_connection->failed()) {
            exitCode = m_connection->exitCode();
            reason = m_connection->text();
        } else {
            m_session = m_connection->session();
            m_dbSession = m_connection->database();
        }
    }
    if (exitCode == 0 && m_fmgr == nullptr) {
        try {
            m_fmgr = new (std::nothrow) ZRFMgrDB(m_dbSession, 1);
        } catch (const ZRKTExceptionBase& e) {
            exitCode = e.exitCode();
            reason = e.text();
        } catch (const std::bad_alloc&) {
            m_fmgr = nullptr;  // no memory while the manager was being made: -4021 below
        }
        if (exitCode == 0 && m_fmgr == nullptr) {
            ZRF_LOG_STATUS(kSource, ZRF_NO_MEMORY_MANAGER);
            m_resultLog->SetStatus(ZRF_NO_MEMORY_MANAGER, 0);
            m_resultLog->LogResult(0, "", nullptr);
            result = 0;
        }
    }
    if (exitCode != 0) {
        // The platform's text says what failed or is missing and never holds a password; the entry it
        // begins with is named by the message already.
        ZRF_LOG_STATUS(kSource, ZRF_CONNECT_FAILED);
        m_resultLog->SetStatus(ZRF_CONNECT_FAILED, 0);
        m_resultLog->LogResult(0, "", nullptr);
        for (const std::string& prefix : {std::string("session entry \"") + m_sessionEntry + "\": ",
                                         std::string("entry \"") + m_sessionEntry + "\": "}) {
            if (reason.rfind(prefix, 0) == 0) {
                reason.erase(0, prefix.size());
                break;
            }
        }
        ZRFWriteMessage(std::cout, ZRF_MSG_CANNOT_CONNECT, m_sessionEntry, reason);
        std::cout << std::endl;
        // Through the normal process exit: the application object's destructor tidies up.
        std::exit(exitCode);
    }
    return result;
}

int ZRFMgrIe::CheckRunFiles() {
    const qorv::tools::RunFiles files = qorv::tools::RunFiles::ForSession(m_sessionEntry, m_contextLocator);
    const std::string logRefusal = files.Refusal(m_logFileName);
    if (!logRefusal.empty()) {
        // Said on the console; the held log is dropped unwritten.
        ReportOpenFailure(m_logFileName, std::ios::out, logRefusal.c_str());
        return 0;
    }
    // An output that is the file being read would empty it before it is read.
    const bool reads = m_runMode >= 2 && m_runMode <= 5 && m_fileName[0] != '\0';
    const qorv::tools::FileIdentity input = reads ? qorv::tools::IdentifyFile(m_fileName) : qorv::tools::FileIdentity{};
    auto isInput = [&](const char* name) { return reads && *name != '\0' && qorv::tools::IdentifyFile(name) == input; };
    if (isInput(m_logFileName)) {
        ReportOpenFailure(m_logFileName, std::ios::out, kIsInput);
        return 0;
    }
    if (m_resultLog && m_resultLog->Settle() != 1) {
        m_usable = 0;
        return 0;
    }
    std::vector<const char*> outputs;
    if (m_runMode == 0 || m_runMode == 1) outputs.push_back(m_fileName);
    if (m_runMode >= 2 && m_runMode <= 5) outputs.push_back(m_errorFileName);
    for (const char* name : outputs) {
        if (isInput(name)) {
            ReportOpenFailure(name, std::ios::out, kIsInput);
            return 0;
        }
        const std::string refusal = files.Refusal(name);
        if (refusal.empty()) continue;
        ReportOpenFailure(name, std::ios::out, refusal.c_str());
        return 0;
    }
    return 1;
}

int ZRFMgrIe::CheckInputFile() {
    std::error_code ec;
    if (std::filesystem::is_directory(m_fileName, ec)) {
        ReportOpenFailure(m_fileName, std::ios::in, std::strerror(EISDIR));
        return 0;
    }
    errno = 0;
    std::ifstream probe(m_fileName);
    if (probe.is_open()) return 1;
    ReportOpenFailure(m_fileName, std::ios::in, std::strerror(errno != 0 ? errno : EIO));
    return 0;
}

int ZRFMgrIe::OpenFile(const char* name, std::ios_base::openmode mode, std::fstream* stream) {
    stream->open(name, mode);
    if (stream->good() && stream->is_open()) return 1;
    stream->close();
    stream->clear(std::ios_base::failbit);
    ReportOpenFailure(name, mode, nullptr);
    return 0;
}

void ZRFMgrIe::ReportOpenFailure(const char* name, std::ios_base::openmode mode, const char* reason) {
    std::cerr << std::endl;
    ZRFWriteMessage(std::cerr, ZRF_MSG_CANNOT_OPEN, name);
    ZRFWriteMessage(std::cerr, (mode & std::ios_base::out) ? ZRF_MSG_FOR_WRITING : ZRF_MSG_FOR_READING);
    if (reason != nullptr && *reason != '\0') std::cerr << " (" << reason << ")";
    std::cerr << "\n\n" << std::flush;
    ZRF_LOG_STATUS(kSource, ZRF_FILE_OPEN_FAILED);
    if (m_resultLog) {
        m_resultLog->SetStatus(ZRF_FILE_OPEN_FAILED, 0);
        const std::string detail = reason != nullptr && *reason != '\0' ? std::string(name) + ": " + reason : name;
        m_resultLog->LogStatus(detail.c_str());
    }
}

void ZRFMgrIe::RemoveIfEmpty(const char* name) {
    if (name == nullptr || *name == '\0') return;
    // The result log's own file is flushed first, so what it holds is seen; an earlier run's log that
    // this run did not write to is not its to remove.
    if (m_resultLog && m_resultLog->GetFileName() == name) {
        m_resultLog->GetStream().flush();
        if (!m_resultLog->Holding() && !m_resultLog->WroteFile()) return;
    }
    if (ZRFFileIsEmpty(name)) std::remove(name);
}

void ZRFMgrIe::Finish(int result) {
    const bool errorFile = std::ifstream(m_errorFileName).is_open();
    // Only files that are there are named: a log the run could not make (a full disk, say) is not, nor
    // one that holds nothing (it is removed when the run ends).
    if (m_resultLog && !m_resultLog->Holding()) m_resultLog->GetStream().flush();
    const bool logFile = std::ifstream(m_logFileName).is_open() &&
                         (!m_resultLog || m_resultLog->Holding() ||
                          (m_resultLog->WroteFile() && !ZRFFileIsEmpty(m_logFileName)));
    // The first failure the log holds says why at once, unless the stop lines said it just now.
    std::string failure = m_resultLog ? m_resultLog->GetFirstFailure() : std::string();
    if (failure == m_stopReason) failure.clear();
    const std::string oneFile = logFile ? m_logFileName : m_errorFileName;
    std::cout << std::endl;
    if (!errorFile && result != 0) {
        ZRFWriteMessage(std::cout, ZRF_MSG_SUCCESS);
        if (m_runMode == 4 && m_resultLog) {
            std::cout << ' ';
            const int32_t differing = m_resultLog->DifferingCount();
            const int32_t absent = m_resultLog->AbsentCount();
            // Nothing compared is nothing found to differ: the database holds none of them. A component
            // the database does not hold was not compared, so "none differs" is said of the others only.
            if (differing == 0 && m_resultLog->ComparedCount() == 0)
                ZRFWriteMessage(std::cout, ZRF_MSG_CHECK_NONE_HELD);
            else if (differing == 0)
                ZRFWriteMessage(std::cout, absent == 0 ? ZRF_MSG_CHECK_NONE_DIFFER : ZRF_MSG_CHECK_NONE_HELD_DIFFERS);
            else if (differing == 1)
                ZRFWriteMessage(std::cout, ZRF_MSG_CHECK_ONE_DIFFERS, m_logFileName);
            else
                ZRFWriteMessage(std::cout, ZRF_MSG_CHECK_DIFFER, differing, m_logFileName);
            if (absent > 0 && m_resultLog->ComparedCount() > 0) {
                std::cout << ' ';
                if (absent == 1)
                    ZRFWriteMessage(std::cout, ZRF_MSG_CHECK_ONE_ABSENT);
                else
                    ZRFWriteMessage(std::cout, ZRF_MSG_CHECK_ABSENT, absent);
            }
        }
    } else if (failure.empty()) {
        if (errorFile && logFile)
            ZRFWriteMessage(std::cout, ZRF_MSG_SEE_FILES, m_logFileName, m_errorFileName);
        else if (errorFile || logFile)
            ZRFWriteMessage(std::cout, ZRF_MSG_SEE_LOG, oneFile);
        else
            ZRFWriteMessage(std::cout, ZRF_MSG_NOT_CLEAN_NO_FILES);
    } else if (errorFile && logFile) {
        ZRFWriteMessage(std::cout, ZRF_MSG_FAILED_SEE_FILES, failure, m_logFileName, m_errorFileName);
    } else if (errorFile || logFile) {
        ZRFWriteMessage(std::cout, ZRF_MSG_FAILED_SEE_LOG, failure, oneFile);
    } else {
        ZRFWriteMessage(std::cout, ZRF_MSG_FAILED_NO_FILES, failure);
    }
    std::cout << std::endl;
}

void ZRFNoteRefusedWrite(const std::vector<ZRSqlError>& errors) {
    if (zr::db::isWriteRefusedError(errors)) {
        g_fmgrIe.m_writesRefused = true;
        g_fmgrIe.m_importItemFailed = true;
    }
}

// ---- nested transactions ----

namespace {

// The units of the levels, outermost first: every level is begun, committed and rolled back here
// (the transaction at level 1, a savepoint below it) and is undone whole whenever it is not kept, so
// the formatter manager's changes inside it set no marks of their own. A level that a change left
// half-done is not kept: its commit undoes it and fails.
std::vector<std::unique_ptr<zr::db::CallerUnit>> g_levelUnits;

}  // namespace

int ZRFBeginTransaction(ZRSesDBBase* session) {
    if (session == nullptr) return RefusedStep();
    const int depth = g_transactionDepth + 1;
    const int ok = SessionStep([&] {
        if (depth > 1) return session->savepoint(SavepointName(depth).c_str());
        // Another importer's transaction ends before this one reads or writes anything. One that
        // holds it at a question waits for its operator, so the wait is said, once a run.
        return zr::db::beginDefinitionWriter(*session, [] {
            if (g_saidWaiting) return;
            g_saidWaiting = true;
            std::cout << '\n';
            ZRFWriteMessage(std::cout, ZRF_MSG_WAITING_FOR_IMPORT);
            std::cout << std::endl;
        });
    });
    if (ok != 1) return RefusedStep(session);
    g_transactionDepth = depth;
    g_levelUnits.push_back(std::make_unique<zr::db::CallerUnit>(session));
    return 1;
}

int ZRFCommitTransaction(ZRSesDBBase* session) {
    assert(g_transactionDepth > 0 && "a commit without its begin");
    if (g_transactionDepth <= 0) {
        g_transactionDepth = 0;
        return 1;
    }
    const int depth = g_transactionDepth--;
    bool spoilt = false;
    if (!g_levelUnits.empty()) {
        spoilt = g_levelUnits.back()->spoilt();
        g_levelUnits.pop_back();
    }
    if (session == nullptr) return RefusedStep();
    if (spoilt) {
        // A change of the level failed half-way and its step went on: the level goes back whole.
        const std::string name = SavepointName(depth);
        SessionStep([&] {
            if (depth == 1) return session->rollbackTransaction();
            return session->rollbackToSavepoint(name.c_str()) == 1 && session->releaseSavepoint(name.c_str()) == 1 ? 1 : 0;
        });
        ZRPermClearCaches(session);
        return RefusedStep(session);
    }
    const int ok = SessionStep([&] {
        return depth == 1 ? session->commitTransaction() : session->releaseSavepoint(SavepointName(depth).c_str());
    });
    if (ok != 1) {
        if (depth == 1) {
            // Nothing of a refused commit may stay open to be committed later (SQLite keeps the
            // transaction of a refused deferred check open); the report names the commit's error.
            if (session->inTransaction()) {
                std::vector<ZRSqlError> errors;
                for (int i = 0; i < session->getErrorCount(); ++i) errors.push_back(*session->getError(i));
                SessionStep([&] { return session->rollbackTransaction(); });
                session->restoreErrors(std::move(errors));
            }
            ZRPermClearCaches(session);
        }
        return RefusedStep(session);
    }
    return 1;
}

int ZRFRollbackTransaction(ZRSesDBBase* session) {
    assert(g_transactionDepth > 0 && "a rollback without its begin");
    if (g_transactionDepth <= 0) {
        g_transactionDepth = 0;
        return 1;
    }
    const int depth = g_transactionDepth--;
    if (!g_levelUnits.empty()) g_levelUnits.pop_back();
    if (session == nullptr) return RefusedStep();
    const int ok = SessionStep([&] {
        if (depth == 1) return session->rollbackTransaction();
        const std::string name = SavepointName(depth);
        return session->rollbackToSavepoint(name.c_str()) == 1 && session->releaseSavepoint(name.c_str()) == 1 ? 1 : 0;
    });
    // A participant a rolled-back item added must not stay in the permission caches.
    ZRPermClearCaches(session);
    return ok == 1 ? 1 : RefusedStep(session);
}

// ---- spinner ----

void ZRFSpinner::Spin() {
    ZRFProgressWritten();
    std::cout << '\b';
    m_index = m_index < 3 ? m_index + 1 : 0;
    std::cout << m_characters[m_index];
    std::cout.flush();
}
