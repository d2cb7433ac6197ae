// The rules import/export object: its destruction, its error report and the session's transaction.
#include "xrrules/zrrmie.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrwriterlock.h"
#include "pvx26tools/zrerror.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmvdb.h"

namespace {

constexpr uint16_t kErrorReport = 376;
constexpr uint16_t kDatabaseSays = 410;
constexpr uint16_t kWaitingForImport = 430;
constexpr uint16_t kRefusedWithoutNumber = 440;

ZRSesDBBase* sessionOf(ZRRMVDb* store) {
    return store == nullptr ? nullptr : store->GetSession();
}

// Runs one call on the store's session; a failure or anything thrown gives 0.
template <class Call>
int guardedCall(ZRRMVDb* store, Call&& call) {
    ZRSesDBBase* session = sessionOf(store);
    if (session == nullptr) return 0;
    try {
        return call(*session) == 1 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

ZRRMIe::~ZRRMIe() {
    std::free(readBuffer);
    std::free(auxBuffer);
}

int ZRRMIe::BeginTransaction(ZRRMVDb* store) {
    return guardedCall(store, [](ZRSesDBBase& session) {
        if (session.inTransaction()) return 1;
        // Another importer's transaction ends before this one reads or writes anything. One that
        // holds it at a question waits for its operator, so the wait is said, once a run (one import
        // per process).
        static bool said = false;
        return zr::db::beginDefinitionWriter(session, [] {
            if (said) return;
            said = true;
            std::ostream& out = ZRRMConsoleOut();
            out << '\n';
            ZRRMWriteText(out, kWaitingForImport);
            out << '\n';
            out.flush();
        });
    });
}

int ZRRMIe::CommitTransaction(ZRRMVDb* store) {
    return guardedCall(store, [](ZRSesDBBase& session) { return session.commitTransaction(); });
}

int ZRRMIe::RollbackTransaction(ZRRMVDb* store) {
    return guardedCall(store, [](ZRSesDBBase& session) { return session.rollbackTransaction(); });
}

long ZRRMIe::PrintError(int recordCode) {
    // The database's reason, read before the rollback below records errors of its own.
    std::string reason;
    if (statementFailures.any()) {
        reason = statementFailures.reason();
        statementFailures.restart();
    }
    // Only the import's own work is taken back: the export and the listings write nothing to the
    // database, and the caller's transaction is not theirs to end.
    if (itemSavepoint != nullptr) {
        const char* name = itemSavepoint;
        guardedCall(db, [name](ZRSesDBBase& session) { return session.rollbackToSavepoint(name); });
    }
    const int32_t number = ZRGetErrorNo();
    const char* text = ZRGetErrorMessage();
    // A refusal that reached no error number is said as what it is, never as "error 0".
    const bool unnumbered = number == 0 && !reason.empty();
    auto message = ZRRMText(unnumbered ? kRefusedWithoutNumber : kErrorReport);
    AddInt32Parameter(message, recordCode);
    if (!unnumbered) {
        AddInt32Parameter(message, number);
        AddStringParameter(message, text != nullptr ? text : "");
    }
    std::string line = message.GetText();
    if (!reason.empty()) {
        auto says = ZRRMText(kDatabaseSays);
        AddStringParameter(says, reason.c_str());
        line += "\n" + says.GetText();
    }
    std::cerr << '\n' << line << '\n';
    std::cerr.flush();
    if (logFile != nullptr) {
        *logFile << '\n' << line << '\n';
        logFile->flush();
    }
    return 0;
}
