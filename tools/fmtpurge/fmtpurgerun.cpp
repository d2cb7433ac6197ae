#include "fmtpurgerun.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include <pvx26base/zrparticipantname.h>
#include <utik21/usermessage.h>
#include <xrformats/zrfmgrtypes.h>

#include "keywait.h"
#include "writerturn.h"

namespace qorv::tools {
namespace {

const QORV::UTIK::UserMessageSet kSet("Fmtport Message Set");

enum : QORV::UTIK::UserMessageIndex {
    kUsageNoCommand = 2700,
    kNoSession = 2701,
    kNoManager = 2703,
    kUnknownCommand = 2704,
    kNotRemoved = 2705,
    kRemoved = 2706,
    kUsage = 2707,
    kMissing = 2708,
    kUnreadable = 2709,
    kDatabaseReason = 2710,
    kTooDeep = 2711,
    kUserCannotOwn = 2712,
    kUserNameUnheld = 2713,
    kWaiting = 2720,
};

// The formatter manager's answer for a removal whose compound formats or control collections nest
// deeper than it follows.
constexpr int32_t kNestedTooDeep = -2603;
constexpr int kRemovalDepth = 100;

// A message of the set on standard output, where the formatter manager writes its report lines,
// followed by two line ends.
void Say(QORV::UTIK::UserMessageIndex index, std::initializer_list<const char*> parameters = {}) {
    QORV::UTIK::UserMessage message(kSet, 0, 0, index);
    for (const char* p : parameters) message.AddParameter(QORV::UTIK::UserMessageParameterForString(p));
    message.Write(std::cout);
    std::cout << "\n\n" << std::flush;
}

enum class Lookup { Found, Missing, Refused };

// Whether the database holds a format of the name. The manager answers "no such format" also for a
// look-up the database refused; only the session tells the two apart, and a refused look-up proves
// nothing. After a removal that answered success it tells whether the format is gone: a format that
// another format still contains is kept, with success answered all the same.
Lookup Find(ZRFMgrDB* handle, ZRSesDBBase* session, const std::string& name, std::string& reason) {
    std::string copy = name;
    int32_t id = 0;
    const zr::db::RefusedStatements failures(session);
    if (ZRFMgrGetComponentId(handle, copy.data(), ZRHierFormat, &id) != 0) return Lookup::Found;
    if (failures.any()) {
        reason = failures.reason();
        return Lookup::Refused;
    }
    return ZRFMgrGetErrorNo(handle) == -2605 ? Lookup::Missing : Lookup::Found;
}

}  // namespace

int RunFmtpurge(int argc, char** argv, FormatterManagerConnector& connector) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "Fmtpurge";
    if (argc < 2) {
        Say(kUsageNoCommand, {program});
        return 3;
    }
    // The command line is checked whole before any database is opened (or created).
    if (std::strcmp(argv[1], "remove") != 0) {
        Say(kUnknownCommand, {argv[1]});
        return 3;
    }
    // Every pair is checked before anything is removed; an unpaired last argument is ignored.
    std::vector<std::string> names;
    const int pairs = (argc - 2) / 2;
    for (int i = 0; i < pairs; ++i) {
        if (std::strcmp(argv[2 + 2 * i], "-fN") != 0) {
            // Refused like the other command lines that remove nothing.
            Say(kUsage, {program, "remove"});
            return 3;
        }
        names.emplace_back(argv[3 + 2 * i]);
    }

    // The context goes, and closes the session, on every return from here on.
    Connection connection = connector.connect("DefaultContext", "", "zrfmgr");
    if (connection.failed()) {
        Say(kNoSession);
        std::cout << connection.text() << "\n" << std::flush;
        return connection.exitCode();
    }
    if (connection.session() == nullptr) {
        Say(kNoSession);
        return 1;
    }
    if (!connection.usable()) {
        Say(kNoSession);
        WaitForKeyAtTerminal(STDIN_FILENO);
        return 2;
    }
    // Only an owner removes a format, and a user whose name no participant holds owns none; nor does
    // one whose name the program's encoding cannot hold, which no statement could name.
    const std::string unheld = zr::db::unheldSessionUser(*connection.database());
    if (!unheld.empty()) {
        const std::string encoding = zr::db::sessionClientEncoding(*connection.database());
        Say(kUserNameUnheld, {unheld.c_str(), encoding.c_str()});
        return 1;
    }
    if (zr::db::sessionUserLongerThanParticipant(*connection.database())) {
        const std::string limit = std::to_string(zr::db::kParticipantNameLimit);
        Say(kUserCannotOwn, {connection.database()->getUserName(), limit.c_str(), limit.c_str()});
        return 1;
    }
    FormatterManagerHandle manager(connector.openFormatterManager(connection.database()));
    if (manager.get() == nullptr) {
        Say(kNoManager);
        return 2;
    }
    // A statement the database refused, in a look-up or a removal, ends in the exit status of an
    // unusable database, after the other names were tried; any other format not removed in 1.
    bool refused = false;
    bool kept = false;
    ZRSesDBBase* session = connection.database();
    // Each removal runs in the transaction that waited for the writers' turn, from its look-up on: no
    // other writer comes between the wait and the removal, and a format another run removed meanwhile
    // is found missing. The wait is said once a run.
    WriterTurn turn([] { Say(kWaiting); });
    for (const std::string& name : names) {
        std::string reason;
        const zr::db::RefusedStatements removal(session);
        if (turn.begin(*session) != 1) {
            Say(kNotRemoved, {"format", name.c_str()});
            Say(kDatabaseReason, {removal.reason().c_str()});
            kept = true;
            refused = true;
            continue;
        }
        const Lookup before = Find(manager.get(), session, name, reason);
        if (before != Lookup::Found) {
            session->rollbackTransaction();
            if (before == Lookup::Refused) {
                Say(kUnreadable, {"format", name.c_str(), reason.c_str()});
                refused = true;
            } else {
                Say(kMissing, {"format", name.c_str()});
                kept = true;
            }
            continue;
        }
        const bool answered = ZRFMgrRemoveFormat(manager.get(), name.c_str()) != 0;
        const int32_t errorNo = ZRFMgrGetErrorNo(manager.get());
        std::string removalReason = removal.reason();
        Lookup after = answered ? Find(manager.get(), session, name, reason) : Lookup::Found;
        // What a refused delete left out stays out; the rest goes, as the removal's own commit would.
        if (after != Lookup::Refused && removalReason.empty()) {
            if (session->commitTransaction() != 1) {
                after = Lookup::Found;
                removalReason = removal.reason();
            }
        }
        if (session->inTransaction()) session->rollbackTransaction();
        Say(after == Lookup::Missing ? kRemoved : kNotRemoved, {"format", name.c_str()});
        if (after != Lookup::Missing) kept = true;
        if (!answered && errorNo == kNestedTooDeep && removalReason.empty()) {
            Say(kTooDeep, {std::to_string(kRemovalDepth).c_str()});
        }
        if (after == Lookup::Refused) {
            Say(kDatabaseReason, {reason.c_str()});
            refused = true;
        } else if (after != Lookup::Missing && !removalReason.empty()) {
            Say(kDatabaseReason, {removalReason.c_str()});
            refused = true;
        }
    }
    if (refused || connection.databaseRefused(std::cout)) return 69;
    return kept ? 1 : 0;
}

}  // namespace qorv::tools
