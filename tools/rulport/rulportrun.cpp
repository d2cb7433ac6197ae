// Fatal messages are logged with __FILE__, which the build maps to the path in the checkout
// (tools/rulport/rulportrun.cpp), whatever folder the tree was built in.
#include "rulportrun.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <pvx26base/zrdialect.h>
#include <pvx26base/zrktexception.h>
#include <pvx26base/zrparticipantname.h>
#include <pvx26base/zrreadsnapshot.h>
#include <pvx26base/zrsesdbbase.h>
#include <pvx26base/zrsqlobj.h>
#include <pvx26tools/zrcrypt.h>
#include <pvx26tools/zrerror.h>
#include <pvx26tools/zrfilereplace.h>
#include <setra16/sessionsconf.h>
#include <setra16/zrconfig.h>
#include <xrrules/zrrapi.h>
#include <xrrules/zrrcodes.h>
#include <xrrules/zrrmie.h>

#include "rulportmessages.h"
#include "rulportoptions.h"
#include "runfiles.h"

namespace qorv::tools::rulport {
namespace {

namespace fs = std::filesystem;

const char kVersionStamp[] = "5.6";
const char kSameFile[] = "it is another file of this run";
constexpr float kVersion = 5.6f;

struct StoreDeleter {
    void operator()(ZRRMVDb* store) const { DeleteDB(store); }
};

// What message 72 adds to "The rule exists already": a file below version 4.1 is not compared.
const char* RuleExistsReason() {
    const ZRRMIe* engine = State().importing;
    if (engine != nullptr && static_cast<double>(engine->GetVersion()) < 4.1) return "";
    return " and differs from the imported one";
}

// Where the connection's settings came from, for message 5.
std::string ConfigurationSource(const std::string& configFile) {
    if (!configFile.empty()) return "the file \"" + configFile + "\" named with -c";
    const char* named = std::getenv("QORV_SESSION_CONFIG");
    if (named != nullptr && *named != '\0') return "the file \"" + std::string(named) + "\" named by QORV_SESSION_CONFIG";
    std::string found;
    try {
        found = QORV::CONFIG::findSessionsConf("", "");
    } catch (...) {
        found.clear();
    }
    if (found.empty()) return "no sessions.conf, the embedded database";
    return "the file \"" + found + "\"";
}

// A failure message of the run: printed and recorded for the exit code.
void Fail(int index, std::initializer_list<Parameter> parameters = {}) {
    Say(index, parameters);
    State().lastFailure = index;
}

// The outputs of the run; the log first.
std::vector<std::string> Outputs(const RulportOptions& o) {
    std::vector<std::string> outputs = {o.logFile};
    if (o.mode == -1) {
        outputs.push_back(o.errorFile);
        outputs.push_back(o.ieFile);
    } else if (o.mode == 1) {
        outputs.push_back(o.errorFile);
        outputs.push_back(o.conflictFile);
    } else if (o.inventory || o.guiList) {
        outputs.push_back(o.inventoryFile);
    }
    if (o.writeTrace) outputs.push_back(o.traceFile);
    return outputs;
}

// The database, its configuration and the key file are never outputs: message 29 with the output's
// name and the file it would land on. The log, not yet emptied, is left as it was; one the start made
// is removed again.
void CheckRunFiles(const RulportOptions& o) {
    const RunFiles files = RunFiles::ForSession(o.entry, o.configFile);
    for (const std::string& name : Outputs(o)) {
        const std::string refusal = files.Refusal(name);
        if (refusal.empty()) continue;
        if (State().logMade && IdentifyFile(name) == IdentifyFile(o.logFile)) {
            std::error_code ec;
            fs::remove(o.logFile, ec);
            State().logMade = false;
        }
        FatalLogged(__FILE__, __LINE__, 29, {name, refusal});
    }
}

// No two outputs on one file and no output on an input: message 29 with the second name.
void CheckFiles(const RulportOptions& o) {
    CheckRunFiles(o);
    const std::vector<std::string> outputs = Outputs(o);
    std::vector<std::string> inputs;
    if (o.mode == -1) {
        if (o.addHeaderFile) inputs.push_back(o.headerFile);
    } else if (o.mode == 1 || o.inventory || o.guiList) {
        inputs.push_back(o.ieFile);
    }

    std::vector<FileIdentity> seen;
    for (const std::string& name : outputs) {
        const FileIdentity id = IdentifyFile(name);
        for (const FileIdentity& earlier : seen) {
            if (earlier == id) FatalLogged(__FILE__, __LINE__, 29, {name, kSameFile});
        }
        seen.push_back(id);
    }
    for (const std::string& name : inputs) {
        const FileIdentity id = IdentifyFile(name);
        for (const FileIdentity& output : seen) {
            if (output == id) FatalLogged(__FILE__, __LINE__, 29, {name, kSameFile});
        }
    }
}

template <size_t N>
void CopyName(char (&field)[N], const std::string& name) {
    // The options refused names the fields cannot hold.
    std::memcpy(field, name.data(), name.size());
    field[name.size()] = '\0';
}

template <class Key>
Key Cleared() {
    Key key;
    std::memset(&key, 0, sizeof key);
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return key;
}

void ExportRuleList(ZRRMIe& engine, const SelectionItem& item) {
    ZRClearError();
    if (engine.ExportRuleList() == 0) {
        Progress(0);
        Fail(9, {item.group, item.type, item.rule});
    }
}

void ExportItem(ZRRMIe& engine, const SelectionItem& item, int number) {
    ZRClearError();
    if (item.group.empty()) {
        Progress(0);
        Fail(14, {static_cast<int32_t>(number)});
    } else if (!item.type.empty() && !item.rule.empty()) {
        ZRRRule key = Cleared<ZRRRule>();
        CopyName(key.appName, item.group);
        CopyName(key.msgName, item.type);
        CopyName(key.ruleName, item.rule);
        if (engine.Export(&key) == 0) {
            Progress(0);
            Fail(9, {item.group, item.type, item.rule});
        }
    } else if (!item.type.empty() && !item.subscription.empty()) {
        ExportRuleList(engine, item);
        ZRRSubs key = Cleared<ZRRSubs>();
        CopyName(key.appName, item.group);
        CopyName(key.msgName, item.type);
        CopyName(key.subsName, item.subscription);
        ZRClearError();
        if (engine.Export(&key) == 0) {
            Progress(0);
            Fail(8, {item.group, item.type, item.subscription});
        }
    } else if (!item.type.empty()) {
        ExportRuleList(engine, item);
        ZRRMsg key = Cleared<ZRRMsg>();
        CopyName(key.appName, item.group);
        CopyName(key.msgName, item.type);
        ZRClearError();
        State().ruleRecords = 0;
        if (engine.Export(&key) == 0) {
            const bool noRules = ZRGetErrorNo() == zrr::E_NO_MORE_RULES;
            Progress(0);
            Fail(noRules ? 47 : 10, {item.group, item.type});
        } else if (State().ruleRecords == 0) {
            // The engine writes a type without rules (its subscriptions included) and answers success.
            Progress(0);
            Fail(47, {item.group, item.type});
        }
    } else {
        ExportRuleList(engine, item);
        ZRRApp key = Cleared<ZRRApp>();
        CopyName(key.appName, item.group);
        ZRClearError();
        State().typeRecords = 0;
        if (engine.Export(&key) == 0) {
            const bool noTypes = ZRGetErrorNo() == zrr::E_NO_MORE_MSGS;
            Progress(0);
            Fail(noTypes ? 46 : 11, {item.group});
        } else if (State().typeRecords == 0) {
            // The engine writes a group without message types and answers success.
            Progress(0);
            Fail(46, {item.group});
        }
    }
}

// The system's reason for the close that just failed.
std::string CloseReason() { return std::strerror(errno != 0 ? errno : EIO); }

// The system's reason for the open for reading that just failed.
std::string ReadReason() { return std::strerror(errno != 0 ? errno : EIO); }

// Opens a new output file, or ends the run with message 29 naming it and the system's reason.
void OpenOutput(std::fstream& file, const std::string& name) {
    errno = 0;
    file.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file) {
        const int error = errno != 0 ? errno : EIO;
        FatalLogged(__FILE__, __LINE__, 29, {name, std::strerror(error)});
    }
}

// Opens the log for appending, which changes nothing in it, or ends the run with message 29.
void ProbeLog(const std::string& name) {
    struct stat st {};
    const bool there = ::lstat(name.c_str(), &st) == 0;
    errno = 0;
    std::ofstream probe(name, std::ios::out | std::ios::app | std::ios::binary);
    if (!probe) FatalLogged(__FILE__, __LINE__, 29, {name, std::strerror(errno != 0 ? errno : EIO)});
    State().logMade = !there;
}

// A run refused before its files were checked still empties its log, as a run does at its start,
// unless the log is a file of the run as far as the options read tell.
void EmptyLogUnlessProtected(const RulportOptions& o) {
    if (!RunFiles::ForSession(o.entry, o.configFile).Refusal(o.logFile).empty()) return;
    std::ofstream empty(o.logFile, std::ios::out | std::ios::trunc | std::ios::binary);
}

// The files the engine opens itself (conflict report, trace) are tried here first, so that a run that
// cannot write them ends before it reads its input or touches the database.
void TryOutputs(const RulportOptions& o) {
    std::fstream probe;
    if (o.mode == 1 && o.reportConflicts) {
        OpenOutput(probe, o.conflictFile);
        probe.close();
    }
    if (o.writeTrace) {
        OpenOutput(probe, o.traceFile);
        probe.close();
    }
}

// An existing export file is replaced only with -o, and only when it is a regular file.
void CheckExportTarget(const RulportOptions& o) {
    const bool verbose = o.verbosity > 0;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(o.ieFile, ec))) return;
    // Without -o message 31 says that the file exists and what to do: said once.
    if (!o.overwrite) FatalLogged(__FILE__, __LINE__, 31);
    if (verbose) Say(32);
    // A device, a directory or a pipe stays as it is.
    std::string kind;
    if (ZRExamineFileTarget(o.ieFile, &kind) == ZRFileTarget::Other) FatalLogged(__FILE__, __LINE__, 29, {o.ieFile, kind});
    if (verbose) Say(35);
}

// The last question before a run reports success: a statement the database refused that no step
// reported. Said on the console and in the log.
bool Refused(const Connection& connection, std::fstream& log) {
    std::ostringstream said;
    if (!connection.databaseRefused(said)) return false;
    std::cout << std::flush;
    std::cerr << said.str() << std::flush;
    log << said.str() << std::flush;
    return true;
}

void RunExport(RulportOptions& o, const Selection& selection, ZRRMVDb* store, ZRSesDBBase* session,
               std::fstream& log, const Connection& connection) {
    // The export goes to a new file beside the old one, which it replaces only when it succeeded.
    ZRFileReplacement replacement;
    if (replacement.Begin(o.ieFile) != 1) FatalLogged(__FILE__, __LINE__, 29, {o.ieFile, replacement.Reason()});
    std::fstream exportFile;
    exportFile.open(replacement.NewName(), std::ios::out | std::ios::trunc | std::ios::binary);
    if (!exportFile) FatalLogged(__FILE__, __LINE__, 29, {o.ieFile, std::strerror(errno != 0 ? errno : EIO)});
    std::fstream errorFile;
    OpenOutput(errorFile, o.errorFile);
    TryOutputs(o);

    ZRRMIe engine(store, exportFile, errorFile, log, Progress, OnError, kVersion);
    engine.SetIEFile(o.ieFile.c_str());
    if (o.writeTrace) {
        engine.SetWriteTrace(1);
        engine.SetTraceFile(o.traceFile.c_str());
    }
    engine.SetAddHeaderFile(o.addHeaderFile);
    if (o.addHeaderFile) engine.SetHeaderFile(o.headerFile.c_str());
    {
        // The file shows the rules as one commit left them, whatever an import does meanwhile.
        std::optional<zr::db::ReadSnapshot> snapshot;
        if (session != nullptr && zr::db::longReadLeavesWritersFree(*session)) snapshot.emplace(session);
        engine.WriteHeader(session, o.headerText.c_str());

        if (selection.count() == 0) {
            ZRClearError();
            if (engine.Export() == 0) {
                const bool empty = ZRGetErrorNo() == zrr::E_NO_MORE_APPS;
                Progress(0);
                Fail(empty ? 45 : 12);
            }
        } else {
            for (int i = 0; i < selection.count(); ++i) ExportItem(engine, selection.at(i), i + 1);
            ExportRuleList(engine, selection.at(selection.count() - 1));
        }
    }
    errno = 0;
    exportFile.close();
    if (exportFile.fail()) FatalLogged(__FILE__, __LINE__, 33, {o.ieFile, CloseReason()});
    // A failed export leaves the old file as it was and nothing new behind.
    if (State().lastFailure == 0 && Refused(connection, log)) Fail(12);
    if (State().lastFailure != 0) return;
    if (replacement.Commit(o.overwrite) != 1) {
        Say(34, {static_cast<int32_t>(__LINE__), o.ieFile + ": " + replacement.Reason()});
        FatalLogged(__FILE__, __LINE__, 30);
    }
}

// What no file of rules can be is said as such, not taken for a protected file that fails.
void RefuseWhatHoldsNoRules(const RulportOptions& o) {
    std::error_code ec;
    if (fs::is_directory(o.ieFile, ec)) {
        Say(83, {o.ieFile});
        FatalLogged(__FILE__, __LINE__, 7, {o.ieFile, std::strerror(EISDIR)});
    }
    // Nothing was read, so nothing stopped early: message 84 alone says why, the exit status is 27.
    if (fs::is_regular_file(o.ieFile, ec) && fs::file_size(o.ieFile, ec) == 0 && !ec) {
        FatalLogged(__FILE__, __LINE__, 84, {o.ieFile}, 27);
    }
}

// What a file that reaches Rulport holds, told from its head: the header lines (empty, or beginning
// with "#" or white space, as the head of a rules export reads them) and the first line after them.
// Each kind but a rules export is named by the message of its number.
enum class InputKind : int { Rules = 0, OnlyComments = 86, FormatExport = 87, CarriageReturns = 88, NoKey = 89 };

InputKind KindOf(std::istream& in) {
    constexpr int kEnd = std::char_traits<char>::eof();
    // A carriage return followed by more of its line: the file's lines end in carriage returns.
    bool lone = false;
    bool any = false;
    for (int c = in.get(); c != kEnd; c = in.get()) {
        any = true;
        if (c == '\n') continue;
        if (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            for (int before = c; (c = in.get()) != kEnd && c != '\n'; before = c)
                if (before == '\r') lone = true;
            continue;
        }
        // Its start tells the kind.
        std::string line(1, static_cast<char>(c));
        for (c = in.get(); c != kEnd && c != '\n' && line.size() < 4096; c = in.get()) line += static_cast<char>(c);
        // A NUL byte is the framing's to name (a file in UTF-16, say).
        if (line.find('\0') != std::string::npos) return InputKind::Rules;
        if (line.rfind("F!", 0) == 0) return InputKind::FormatExport;
        if (line.back() == '\r' && (c == '\n' || c == kEnd)) line.pop_back();
        if (line == "R") return InputKind::Rules;
        return lone || line.find('\r') != std::string::npos ? InputKind::CarriageReturns : InputKind::NoKey;
    }
    if (!any) return InputKind::Rules;
    return lone ? InputKind::CarriageReturns : InputKind::OnlyComments;
}

// A file of another kind is named as one before anything of it is read as records, whatever the run:
// said on standard error and in the run's log, exit status 27. The stream goes back to where it was;
// one that cannot tell its position is left to the reader.
void RefuseOtherKinds(const RulportOptions& o, std::istream& in, std::ostream& log) {
    const std::streampos start = in.tellg();
    if (start == std::streampos(-1)) return;
    const InputKind kind = KindOf(in);
    in.clear();
    in.seekg(start);
    if (kind == InputKind::Rules) return;
    const int index = static_cast<int>(kind);
    SayOn(log, index, {o.ieFile});
    FatalLogged(__FILE__, __LINE__, index, {o.ieFile}, 27);
}

// An input with no byte at all (the null device, a pipe closed at once) passes as a protected file
// that holds nothing; it is the empty input it is.
void RefuseEmptyInput(const RulportOptions& o, std::istream& in) {
    if (in.peek() != std::char_traits<char>::eof()) return;
    FatalLogged(__FILE__, __LINE__, 84, {o.ieFile}, 27);
}

// The input is refused before any database is opened, so a mistyped name creates nothing.
void CheckInput(const RulportOptions& o, std::ostream& log) {
    RefuseWhatHoldsNoRules(o);
    errno = 0;
    std::ifstream probe(o.ieFile, std::ios::in | std::ios::binary);
    if (!probe) FatalLogged(__FILE__, __LINE__, 7, {o.ieFile, ReadReason()});
    if (!ZRIsProtectedInput(probe)) {
        RefuseOtherKinds(o, probe, log);
    } else {
        RefuseEmptyInput(o, probe);
    }
}

// The outputs that do not exist yet; the run removes those it leaves empty.
void NoteNewOutputs(const RulportOptions& o) {
    std::vector<std::string> names;
    if (o.mode == -1 || o.mode == 1) names.push_back(o.errorFile);
    if (o.mode == 1) names.push_back(o.conflictFile);
    if (o.writeTrace && o.mode != 0) names.push_back(o.traceFile);
    for (const std::string& name : names) {
        std::error_code ec;
        if (fs::symlink_status(name, ec).type() == fs::file_type::not_found) State().newOutputs.push_back(name);
    }
}

// An output that cannot be written ends the run before any database is opened. The probe appends, so
// a file that is there keeps what it holds should the run end before it begins.
void ProbeOutputs(const RulportOptions& o) {
    std::vector<std::string> names;
    if (o.mode == -1 || o.mode == 1) names.push_back(o.errorFile);
    if (o.mode == 1 && o.reportConflicts) names.push_back(o.conflictFile);
    if (o.writeTrace && o.mode != 0) names.push_back(o.traceFile);
    for (const std::string& name : names) {
        errno = 0;
        std::ofstream probe(name, std::ios::out | std::ios::app | std::ios::binary);
        if (!probe) FatalLogged(__FILE__, __LINE__, 29, {name, std::strerror(errno != 0 ? errno : EIO)});
    }
}

void RemoveEmptyNewOutputs() {
    for (const std::string& name : State().newOutputs) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(name, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        if (fs::file_size(name, ec) == 0 && !ec) fs::remove(name, ec);
    }
}

// Opens the export/import file for reading; a protected one is decrypted into `plain`. The stream the
// engine reads.
std::iostream& OpenInput(RulportOptions& o, std::fstream& file, std::stringstream& plain, std::ostream& log) {
    RefuseWhatHoldsNoRules(o);
    errno = 0;
    if (!file.is_open()) file.open(o.ieFile, std::ios::in | std::ios::binary);
    if (!file) FatalLogged(__FILE__, __LINE__, 7, {o.ieFile, ReadReason()});
    if (!ZRIsProtectedInput(file)) {
        RefuseOtherKinds(o, file, log);
        return file;
    }
    RefuseEmptyInput(o, file);
    // The plain text stays in memory: nothing of it reaches the disk.
    o.protectedInput = 1;
    if (ZRDecrypt(file, plain) != 1) FatalLogged(__FILE__, __LINE__, 36, {o.ieFile});
    file.close();
    RefuseOtherKinds(o, plain, log);
    return plain;
}

// A protected import keeps the database's temporary pages, which hold imported names, in memory too.
void KeepTemporaryStorageInMemory(const RulportOptions& o, ZRRMVDb* store) {
    ZRSesDBBase* session = store != nullptr ? store->GetSession() : nullptr;
    if (session == nullptr) return;
    const std::string sql = zr::db::memoryTemporaryStorageStatement(session->getSessionType());
    if (sql.empty()) return;
    std::unique_ptr<ZRSqlObj> statement(session->createStatement());
    if (statement == nullptr || statement->execute(sql.c_str()) < 0) FatalLogged(__FILE__, __LINE__, 85, {o.ieFile});
}

void RunImport(RulportOptions& o, ZRRMVDb* store, std::fstream& log) {
    std::fstream file;
    std::stringstream plain;
    // Every output is opened before the input is read.
    RefuseWhatHoldsNoRules(o);
    errno = 0;
    file.open(o.ieFile, std::ios::in | std::ios::binary);
    if (!file) FatalLogged(__FILE__, __LINE__, 7, {o.ieFile, ReadReason()});
    std::fstream errorFile;
    OpenOutput(errorFile, o.errorFile);
    TryOutputs(o);
    std::iostream& input = OpenInput(o, file, plain, log);
    if (o.protectedInput) KeepTemporaryStorageInMemory(o, store);
    if (!o.overwrite && !o.removeWrite && !o.skipDuplicates && !o.reportConflicts) o.interactive = 1;

    ZRRMIe engine(store, input, errorFile, log, Progress, OnError, kVersion);
    engine.SetIEFile(o.ieFile.c_str());
    engine.SetConflictFile(o.conflictFile.c_str());
    engine.SetOverwrite(o.overwrite || o.removeWrite ? 1 : 0);
    engine.SetRemoveWrite(o.removeWrite);
    engine.SetWriteTrace(o.writeTrace);
    if (o.writeTrace) engine.SetTraceFile(o.traceFile.c_str());
    engine.SetSkipDuplicate(o.skipDuplicates);
    engine.SetInteractive(o.interactive);
    engine.SetReportConflicts(o.reportConflicts);
    engine.SetUpdateStatisics(o.updateStatistics);
    engine.SetTransactionInterval(o.transactionInterval);
    State().importing = &engine;
    const long imported = engine.Import();
    State().importing = nullptr;
    if (imported == 0) {
        // An import that read its whole file and failed at its end has said why; it did not stop
        // early. Failed items keep their status (60), whichever item failed; a trace or conflict file
        // not written to its end, or a refused last commit, gives 27. With -T 0 a failed item, the
        // file's last too, leaves nothing of the file stored: the import did not finish.
        const bool wholeFileLost = o.transactionInterval == 0 && State().lastFailure == 60;
        if (engine.EndReached() == 0 || wholeFileLost) {
            Fail(27);
        } else if (State().lastFailure == 0) {
            State().lastFailure = 27;
        }
    } else {
        ZRClearError();
    }
    if (State().mode == 0) return;

    errorFile.clear();
    errno = 0;
    errorFile.close();
    if (errorFile.fail()) FatalLogged(__FILE__, __LINE__, 33, {o.errorFile, CloseReason()});
    std::error_code ec;
    const auto size = fs::file_size(o.errorFile, ec);
    if (!ec && size == 0 && (!fs::remove(o.errorFile, ec) || ec)) {
        Say(34, {static_cast<int32_t>(__LINE__), ec.message()});
        FatalLogged(__FILE__, __LINE__, 30);
    }
    if (file.is_open()) {
        // Reading to the end set the fail bit; only the close counts here.
        file.clear();
        errno = 0;
        file.close();
        if (file.fail()) FatalLogged(__FILE__, __LINE__, 33, {o.ieFile, CloseReason()});
    }
}

void RunListing(RulportOptions& o, ZRRMVDb* store, std::fstream& log) {
    std::fstream file;
    std::stringstream plain;
    std::iostream& input = OpenInput(o, file, plain, log);
    // The listing runs write no error records; the engine still needs a stream for them.
    std::stringstream errors;
    ZRRMIe engine(store, input, errors, log, Progress, OnError, kVersion);
    engine.SetIEFile(o.ieFile.c_str());
    if (o.inventory) {
        engine.CreateInventory(o.inventoryFile.c_str());
    } else {
        engine.CreateGuiList(o.inventoryFile.c_str());
    }
}

int Run(int argc, char** argv, char** envp, RulportConnector& connector, RulportOptions& o) {
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "Rulport";
    SayOn(std::cout, 75, {program, kVersionStamp});

    // The log is tried at the start but emptied only once the run's files are checked: until the
    // options are read it is not known whether it is the database or another file of the run.
    std::fstream log;
    ProbeLog(o.logFile);
    Selection selection;
    try {
        ReadOptions(argc, argv, o, selection);
        EchoSettings(o, selection);
        State().mode = o.mode;
        State().verbosity = o.verbosity;
        State().writeTrace = o.writeTrace;
        CheckFiles(o);
    } catch (const Exit&) {
        EmptyLogUnlessProtected(o);
        throw;
    }
    OpenOutput(log, o.logFile);
    if (o.mode == 0 && !o.inventory && !o.guiList) Fatal(6);
    if (o.mode == -1) CheckExportTarget(o);
    if (o.mode != -1) CheckInput(o, log);
    NoteNewOutputs(o);
    ProbeOutputs(o);

    QORV::CONFIG::ZRConfig config;
    config.init(argc, argv, envp, "", o.configFile.c_str());
    config.registerInstance();

    // Destroyed in reverse: the store before the connection that holds its session.
    Connection connection = connector.connect("", o.configFile, o.entry);
    if (connection.failed()) {
        std::cout << std::flush;
        std::cerr << "\n";
        Say(76);
        std::cerr << connection.text() << "\n" << std::flush;
    }
    ZRSesDBBase* session = connection.database();
    if (session == nullptr) FatalLogged(__FILE__, __LINE__, 5, {o.entry, ConfigurationSource(o.configFile)});

    ZRRProperties properties{};
    properties.ValRefomatOpts = 0;
    properties.IgnorePermissions = o.ignorePermissions;
    properties.BatchMode = o.transactionInterval == 0 ? 1 : 0;
    properties.ExportLineWidth = o.lineWidth;
    properties.Verbosity = o.verbosity;
    std::unique_ptr<ZRRMVDb, StoreDeleter> store(connector.createStore(session, &properties));
    if (store == nullptr) Fatal(1);

    if (o.mode == 0) {
        RunListing(o, store.get(), log);
        return 1;
    }
    if (o.mode == 1) {
        // The importing user owns what the import stores: a name no participant can hold stores nothing.
        // A conflict report (-I) stores nothing, so it needs no participant.
        const std::string unheld = zr::db::unheldSessionUser(*session);
        if (!o.reportConflicts && !unheld.empty()) {
            const std::initializer_list<Parameter> said = {unheld, zr::db::sessionClientEncoding(*session)};
            Say(91, said);
            SayOn(log, 91, said);
            State().lastFailure = 27;
        } else if (!o.reportConflicts && zr::db::sessionUserLongerThanParticipant(*session)) {
            const auto limit = static_cast<int32_t>(zr::db::kParticipantNameLimit);
            const std::initializer_list<Parameter> said = {std::string(session->getUserName()), limit, limit};
            Say(90, said);
            SayOn(log, 90, said);
            State().lastFailure = 27;
        } else {
            RunImport(o, store.get(), log);
        }
        if (State().lastFailure == 0 && Refused(connection, log)) State().lastFailure = 27;
    } else {
        RunExport(o, selection, store.get(), session, log, connection);
    }
    store.reset();
    const int failure = State().lastFailure;
    // An import that stopped inside an item left its progress line open.
    if (State().progressOpen) std::cout << '\n';
    SayOn(std::cout, failure == 0 ? 78 : 77);
    return failure;
}

}  // namespace

RunState& State() {
    static RunState state;
    return state;
}

void Progress(int recordCode) {
    RunState& s = State();
    if (recordCode == 10003) ++s.typeRecords;
    if (recordCode == 10004) ++s.ruleRecords;
    if (s.writeTrace) return;
    char c = '\0';
    int level = 1;
    switch (recordCode) {
        case 10002: c = 'A'; break;
        case 10003: c = 'M'; break;
        case 10004: c = 'R'; break;
        case 0: c = '\n'; break;
        case 10005: c = 'a'; level = 2; break;
        case 10011: c = 'e'; level = 2; break;
        case 10007: c = 'S'; level = 2; break;
        case 9997: c = 'p'; level = 3; break;
        case 9998: c = 'c'; level = 3; break;
        case 9999: c = 's'; level = 3; break;
        case 10008: c = 'C'; level = 3; break;
        case 10009: c = 'P'; level = 3; break;
        case 10010:
        case 10012: c = 'n'; level = 3; break;
        case 10013: c = 'l'; level = 3; break;
        default: return;
    }
    if (s.verbosity < level) return;
    std::cout.put(c);
    std::cout.flush();
    s.progressOpen = c != '\n';
}

int OnError(int recordCode) {
    int index = 74;
    switch (recordCode) {
        case 9989: index = 73; break;
        case 9990:
            Say(60);
            // Below version 4.1 an existing rule is never compared with the imported one.
            Say(72, {std::string(RuleExistsReason())});
            State().mode = 0;
            State().lastFailure = 60;
            return 1;
        case 10002: index = 61; break;
        case 10003: index = 62; break;
        case 10004: index = 63; break;
        case 10005: index = 64; break;
        case 10007: index = 66; break;
        case 10008: index = 70; break;
        case 10009: index = 71; break;
        case 10010: index = 68; break;
        case 10011: index = 65; break;
        case 10012: index = 69; break;
        case 10013: index = 67; break;
        default: break;
    }
    Say(60);
    Say(index);
    State().mode = 0;
    State().lastFailure = 60;
    return 1;
}

ZRRMVDb* RulportConnector::createStore(ZRSesDBBase* session, ZRRProperties* properties) {
    return CreateDB(session, properties);
}

int RunRulport(int argc, char** argv, char** envp, RulportConnector& connector) {
    State() = RunState{};
    RulportOptions options;
    int status = 0;
    try {
        status = Run(argc, argv, envp, connector, options);
    } catch (const Exit& e) {
        status = e.code;
    } catch (const ZRKTExceptionBase& e) {
        std::cout << std::flush;
        std::cerr << "\n";
        Say(76);
        std::cerr << e.text() << "\n" << std::flush;
        status = e.exitCode();
    }
    RemoveEmptyNewOutputs();
    return status;
}

}  // namespace qorv::tools::rulport
