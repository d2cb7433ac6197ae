// Datemask: checks one custom date/time mask against the mask grammar and stores it.
#include <setra16/zrconfig.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include "datemaskrun.h"
#include "toolcommon.h"

// POSIX has the program declare the environment itself; main hands it to the configuration.
extern char** environ;

namespace {

// The exit statuses listed here have to agree with what RunDatemask returns, and the tests search
// the text for fixed pieces such as "1 to 120", so a rewording can break them.
const char kHelp[] =
    "Usage: Datemask MASK\n"
    "       Datemask --help | --version\n"
    "\n"
    "Checks the custom date/time mask MASK against the mask grammar and stores it in the formats\n"
    "database, so that input controls of the custom date/time type can name it. A mask that is\n"
    "already stored is not stored again.\n"
    "\n"
    "Tokens (upper case only; each group at most once):\n"
    "  YY or YYYY   year\n"
    "  MN           month number\n"
    "  MON          month name (the character after MO is not examined)\n"
    "  DD           day of the month\n"
    "  JJJ          day of the year (not with a month or day token)\n"
    "  HH           hour\n"
    "  MM           minute\n"
    "  SS           second\n"
    "  AM or PM     half-day marker\n"
    "Blanks and punctuation characters may separate the tokens; any other character (a lower-case\n"
    "letter, a digit, a control character, a byte above 127) is refused. A mask holds 1 to 120\n"
    "characters.\n"
    "\n"
    "Example:\n"
    "  Datemask \"YYYY-MN-DD HH:MM:SS\"\n"
    "\n"
    "Output: one message on standard error: stored, refused (and why) or not stored. A refused mask\n"
    "opens no database. When the transport fails or the database refuses the mask, its reason\n"
    "follows the message.\n"
    "\n"
    "Database: the configuration entry \"add_date_fmt\" of sessions.conf (QORV_SESSION_CONFIG, else\n"
    "$QORV_ROOT/config/sessions.conf, else ./sessions.conf; with none of them the embedded default\n"
    "database).\n"
    "\n"
    "Exit status:\n"
    "  0    the mask was stored or was already stored\n"
    "  1    the mask was not stored: not exactly one argument, the mask was refused, the\n"
    "       transport gave no session or one that is not usable, the formatter manager cannot be\n"
    "       opened, or the formatter manager did not store the mask\n"
    "  69   the database cannot be reached, has no schema, or refused to store the mask (its\n"
    "       reason follows the message)\n"
    "  78   the configuration is unusable (sessions.conf; or the encoding or locale setting)\n"
    "  73   the message log file cannot be opened\n"
    "\n"
    "Environment:\n"
    "  QORV_SESSION_CONFIG  the sessions.conf file\n"
    "  QORV_ROOT            the installation: catalogues, config/sessions.conf, data/\n"
    "  QORV_LOG_DIR         the directory of the process message log QORVMessageLog.nml\n"
    "  SYSTEM_ENCODING_OVERRIDE  the default encoding (ISO-8859-1 without it)\n";

QORV::UTIK::LogObject g_log("AddDate", 2044);

}  // namespace

// Prepares the process and leaves the mask to RunDatemask, whose result becomes the exit status.
// Locals are destroyed in reverse order, so the start and the configuration outlive the connector
// and the session it gave.
int main(int argc, char** argv) {
    const qorv::tools::ProgramStart start(argc, argv, "Datemask", kHelp);
    // A start that did not go through ends here with its own status, before any configuration is
    // set up or a mask is looked at.
    if (!start.started()) return start.exitStatus();
    QORV::CONFIG::ZRConfig config;
    config.init(argc, argv, environ, "", "");
    config.registerInstance();
    // Has to come before the run, which prints through this set. Without a catalogue a message
    // falls back to the name of its set and its number, as in "ZRAddDatefmt Message Set #21".
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRAddDatefmtUserMessages.ctg");

    // The connector is passed in so that the tests can hand RunDatemask one that answers with
    // failures.
    qorv::tools::FormatterManagerConnector connector;
    return qorv::tools::RunDatemask(argc, argv, connector);
}
