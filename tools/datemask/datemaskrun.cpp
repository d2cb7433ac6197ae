#include "datemaskrun.h"

#include <utik21/usermessage.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "maskcheck.h"
#include "writerturn.h"

namespace qorv::tools {
namespace {

const QORV::UTIK::UserMessageSet kSet("ZRAddDatefmt Message Set");

enum : QORV::UTIK::UserMessageIndex {
    kNoSession = 1,
    kNoManager = 2,
    kNotStored = 20,
    kStored = 21,
    kBadLength = 22,
    kRefused = 23,
    kWaiting = 24,
    kUsage = 200,
};

// The longest mask the formatter manager keeps.
constexpr size_t kMaskLimit = 120;

// A message of the set on standard error, followed by one line end.
void Say(QORV::UTIK::UserMessageIndex index) {
    QORV::UTIK::UserMessage(kSet, 0, 0, index).Write(std::cerr);
    std::cerr << '\n' << std::flush;
}

// Stores the mask in a transaction of the session: true once it is committed. A failure leaves the
// database's reason in `reason` when the database refused a statement. A refusal of any statement of
// the run, even one the manager took for an answer, keeps the mask from being committed.
bool Store(ZRSesDBBase& session, ZRFMgrDB* manager, const char* mask, const Connection& connection,
           std::string& reason) {
    const zr::db::RefusedStatements failures(&session);
    // The mask is stored in the writers' turn; a wait for another writer is said.
    WriterTurn turn([] { Say(kWaiting); });
    try {
        if (turn.begin(session) == 1) {
            if (manager->CreateDateTimeFormatString(mask) == 1) {
                reason = connection.refusedReason();
                if (reason.empty() && session.commitTransaction() == 1) return true;
                if (!reason.empty()) {
                    session.rollbackTransaction();
                    return false;
                }
            }
            // The manager's own error message also goes to the message log, with the database's text.
            std::free(ZRFMgrGetErrorMessage(manager));
            reason = failures.reason();
            session.rollbackTransaction();
        } else {
            reason = failures.reason();
        }
    } catch (const std::exception& e) {
        // A lost connection: nothing was committed, and the rollback may fail the same way.
        reason = e.what();
        try {
            session.rollbackTransaction();
        } catch (const std::exception&) {
        }
    }
    return false;
}

}  // namespace

int RunDatemask(int argc, char** argv, FormatterManagerConnector& connector) {
    if (argc != 2) {
        Say(kUsage);
        return 1;
    }
    // A refused mask is told before any database is opened (or created).
    const char* mask = argv[1];
    const size_t length = std::strlen(mask);
    // An empty mask could never be named by an input control; a longer one the manager refuses.
    // A refused mask was not stored: it ends as every other run that did not store the mask.
    if (length == 0 || length > kMaskLimit) {
        Say(kBadLength);
        return 1;
    }
    if (const int refused = CheckDateTimeMask(mask, length); refused != 0) {
        Say(static_cast<QORV::UTIK::UserMessageIndex>(refused));
        return 1;
    }

    // The context goes, and closes the session, on every return from here on.
    Connection connection = connector.connect("DefaultContext", "", "add_date_fmt");
    if (connection.failed()) {
        Say(kNoSession);
        std::cerr << connection.text() << '\n' << std::flush;
        return connection.exitCode();
    }
    if (connection.session() == nullptr) {
        Say(kNoSession);
        return 1;
    }
    if (!connection.usable()) {
        Say(kNoSession);
        return 1;
    }
    FormatterManagerHandle manager(connector.openFormatterManager(connection.database()));
    if (manager.get() == nullptr) {
        Say(kNoManager);
        return 1;
    }
    std::string reason;
    if (Store(*connection.database(), manager.get(), mask, connection, reason)) {
        if (connection.databaseRefused(std::cerr)) return 69;
        Say(kStored);
        return 0;
    }
    Say(kNotStored);
    if (reason.empty()) return 1;
    // The database refused it: said with its reason, and the run ends as on an unusable database.
    QORV::UTIK::UserMessage(kSet, 0, 0, kRefused)
        .AddParameter(QORV::UTIK::UserMessageParameterForString(reason))
        .Write(std::cerr);
    std::cerr << '\n' << std::flush;
    return 69;
}

}  // namespace qorv::tools
