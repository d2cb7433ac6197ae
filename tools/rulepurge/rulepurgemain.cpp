// Rulepurge: deletes whole application groups, or whole message types of groups, from the rules
// database in one transaction.
#include <iostream>
#include <string>


#include "rulepurgerun.h"
#include "toolcommon.h"

namespace {

// Follows the usage text.
const char kHelp[] =
    "\n"
    "       Rulepurge --help | --version\n"
    "\n"
    "Deletes whole application groups (-a alone, once per group) or whole message types of groups\n"
    "(the i-th -m with the i-th -a), each with every rule and subscription under it. A message type\n"
    "that no other group uses goes as well. Names are at most 120 characters.\n"
    "\n"
    "  -f = print a notice only; permissions are not overridden. It writes \"Overriding permssions\n"
    "       on delete\" before each deletion and changes nothing else.\n"
    "\n"
    "Every item is shown (its change date and change action) before it is deleted, and a result line\n"
    "follows it: \"Data Set Deleted\", \"Failed to read\" with \"Failed to delete\", or \"User is Not\n"
    "the Owner of all rules and subscriptions\" when the rights kept some rule or subscription.\n"
    "All items share one transaction: it is committed only when every item was deleted. The first\n"
    "refused or failed item ends the run and rolls the transaction back, which also undoes the items\n"
    "reported as deleted before it.\n"
    "\n"
    "Database: the configuration entry \"zrrmie\" of the configuration file given with -c (a file, or\n"
    "a folder holding sessions.conf), which names the database; without -c (or with an empty value)\n"
    "QORV_SESSION_CONFIG, else $QORV_ROOT/config/sessions.conf, else ./sessions.conf; with none of\n"
    "them the embedded default database.\n"
    "\n"
    "Exit status:\n"
    "  0    every item was deleted and the deletions were committed\n"
    "  1    nothing was deleted: an option error (after the usage and \"Failed to parse the command\n"
    "       line\"); an item that could not be read or deleted, or whose rules and subscriptions the\n"
    "       user's rights kept (the run stopped there and was rolled back, also the items reported\n"
    "       as deleted before it); no session or no rules-manager handle; the transaction could not\n"
    "       be begun or committed; an exception (an unusable configuration, an unreachable\n"
    "       database, a database without the schema, a lost connection); the database refused a\n"
    "       statement of the run, a read or a deletion (its reason follows \"Failed to read\" or\n"
    "       \"Failed to delete\")\n"
    "  73   start-up failed: the message log file cannot be opened\n"
    "  78   start-up failed: the encoding or locale setting is unusable\n"
    "\n"
    "Environment:\n"
    "  QORV_SESSION_CONFIG  the sessions.conf file (when -c is not given)\n"
    "  QORV_ROOT            the installation: config/sessions.conf, data/\n"
    "  QORV_LOG_DIR         the directory of the process message log QORVMessageLog.nml\n"
    "  SYSTEM_ENCODING_OVERRIDE  the default encoding (ISO-8859-1 without it)\n";

}  // namespace

// The common start comes first, then the title, then the run, whose return value is the exit
// status. Options are parsed inside the run, so an option error is reported below the title.
int main(int argc, char** argv) {
    // The usage text has no line end of its own. The added one closes its last line, and the one
    // that opens kHelp leaves an empty line between the two. The string is declared before start,
    // so the pointer handed over stays valid while start exists.
    const std::string help = std::string(qorv::tools::kRulepurgeUsage) + "\n" + kHelp;
    const qorv::tools::ProgramStart start(argc, argv, "Rulepurge", help.c_str());
    // A start that does not go on is not always a failure: --help or --version alone ends here
    // with 0, an unusable message log file with 73. Leaving before the title keeps the help output
    // beginning with the usage.
    if (!start.started()) return start.exitStatus();
    std::cout << "\nRules remover utility (Rulepurge)\n\n";

    // The plain connector passes its calls on to the rules manager's C interface. It has to
    // outlive the run, because the run's manager handle keeps a reference to it and closes through
    // it, also while an exception unwinds.
    qorv::tools::RulesManagerConnector connector;
    return qorv::tools::RunRulepurge(argc, argv, connector);
}
