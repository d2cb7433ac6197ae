#include "fmtpurgerun.h"

#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include <utik21/usermessage.h>
#include <xrformats/zrfmgrtypes.h>

#include "keywait.h"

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
};

// A message of the set on standard output, where the formatter manager writes its report lines,
// followed by two line ends.
void Say(QORV::UTIK::UserMessageIndex index, std::initializer_list<const char*> parameters = {}) {
    QORV::UTIK::UserMessage message(kSet, 0, 0, index);
    for (const char* p : parameters) message.AddParameter(QORV::UTIK::UserMessageParameterForString(p));
    message.Write(std::cout);
    std::cout << "\n\n" << std::flush;
}

// Whether the database holds no format of the name. Only "no such format" shows it; a failed
// look-up proves nothing. After a removal that answered success it tells whether the format is
// gone: a format that another format still contains is kept, with success answered all the same.
bool Missing(ZRFMgrDB* handle, const std::string& name) {
    std::string copy = name;
    int32_t id = 0;
    if (ZRFMgrGetComponentId(handle, copy.data(), ZRHierFormat, &id) != 0) return false;
    return ZRFMgrGetErrorNo(handle) == -2605;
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
            Say(kUsage, {program, "remove"});
            return 0;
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
    FormatterManagerHandle manager(connector.openFormatterManager(connection.database()));
    if (manager.get() == nullptr) {
        Say(kNoManager);
        return 2;
    }
    for (const std::string& name : names) {
        if (Missing(manager.get(), name)) {
            Say(kMissing, {"format", name.c_str()});
            continue;
        }
        const bool removed = ZRFMgrRemoveFormat(manager.get(), name.c_str()) != 0 && Missing(manager.get(), name);
        Say(removed ? kRemoved : kNotRemoved, {"format", name.c_str()});
    }
    return 0;
}

}  // namespace qorv::tools
