// Fmtpurge: removes whole formats, each with every component that nothing else uses.
#include <setra16/zrconfig.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include "fmtpurgerun.h"
#include "toolcommon.h"

extern char** environ;

namespace {

// The tests search this text for fragments that span line breaks, such as "nothing\nelse uses", so
// rewrapping a paragraph can fail them. The exit statuses and the depth of 100 are repeated by
// hand from RunFmtpurge and kRemovalDepth; change them together.
const char kHelp[] =
    "Usage: Fmtpurge remove -fN FORMAT [-fN FORMAT]...\n"
    "       Fmtpurge --help | --version\n"
    "\n"
    "Removes each named format from the formats database, with every component it uses that nothing\n"
    "else uses: its fields, parse controls, output masters and their controls, literals, user-defined\n"
    "types and the child formats no other format contains. Each format is removed in a transaction of\n"
    "its own, so a failed removal does not stop the others and takes none of them back. That\n"
    "transaction waits for any other writer of the database first (said once a run) and looks the\n"
    "format up only then: a format another run removed meanwhile does not exist.\n"
    "\n"
    "The command and every \"-fN\" and name pair are checked before any database is opened: an option\n"
    "other than \"-fN\" prints the usage and removes nothing. An unpaired last argument is ignored.\n"
    "\n"
    "Output (standard output): for each format, the formatter manager's report lines, one per\n"
    "component (\"NAME is deleted \", \"NAME is blocked\", \"NAME cannot be deleted by the current user\",\n"
    "\"NAME has invalid used in count \", ...), then one result line:\n"
    "  format \"NAME\" removed\n"
    "  format \"NAME\" not removed, or not completely; any report lines above say what stayed\n"
    "  format \"NAME\" does not exist: nothing removed\n"
    "  format \"NAME\" cannot be read from the database: nothing removed: REASON\n"
    "A format that another (compound) format still contains is kept whole and reported as not\n"
    "removed. When the current user may not delete a component, that component and what it uses\n"
    "stay, what could go is removed and committed, and the format is reported as not removed.\n"
    "A removal follows compound formats and control collections at most 100 deep: a format whose\n"
    "go deeper is not removed, and a line after its result says so.\n"
    "\n"
    "Database: the configuration entry \"zrfmgr\" of sessions.conf (QORV_SESSION_CONFIG, else\n"
    "$QORV_ROOT/config/sessions.conf, else ./sessions.conf; with none of them the embedded default\n"
    "database).\n"
    "\n"
    "Exit status:\n"
    "  0    every named format was removed (also when no format was named)\n"
    "  1    a format was not removed, or not completely, or does not exist (the other names are\n"
    "       still tried); or the transport gave no session\n"
    "  2    the session is not usable (at a terminal, after one key is pressed), or the formatter\n"
    "       manager cannot be opened on it\n"
    "  3    no command, a command other than \"remove\", or an option other than -fN (after the\n"
    "       usage; nothing was removed)\n"
    "  69   the database cannot be reached, has no schema, or refused a statement of a look-up\n"
    "       or a removal, its reason said (the other names are still tried)\n"
    "  78   the configuration is unusable (sessions.conf; or the encoding or locale setting)\n"
    "  73   the message log file cannot be opened\n"
    "\n"
    "Environment:\n"
    "  QORV_SESSION_CONFIG  the sessions.conf file\n"
    "  QORV_ROOT            the installation: catalogues, config/sessions.conf, data/\n"
    "  QORV_LOG_DIR         the directory of the process message log QORVMessageLog.nml\n"
    "  SYSTEM_ENCODING_OVERRIDE  the default encoding (ISO-8859-1 without it)\n";

QORV::UTIK::LogObject g_log("Fmtport", 2044);

}  // namespace

int main(int argc, char** argv) {
    // Declared first, so it is destroyed last, after the connector and the configuration.
    const qorv::tools::ProgramStart start(argc, argv, "Fmtpurge", kHelp);
    if (!start.started()) return start.exitStatus();
    QORV::CONFIG::ZRConfig config;
    config.init(argc, argv, environ, "", "");
    config.registerInstance();
    // Must precede the run: without this catalogue a message falls back to its set name, number
    // and parameters, as in "Fmtport Message Set #2708: format, F1".
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("FmtportUserMessages.ctg");

    qorv::tools::FormatterManagerConnector connector;
    // The arguments go on unparsed. With "remove -fN F1 -fN" argc is 5, so (5 - 2) / 2 gives one
    // pair and the last "-fN" is dropped. A refused statement outranks a format that was merely
    // kept: one missing name and one refused look-up end in 69, not 1.
    return qorv::tools::RunFmtpurge(argc, argv, connector);
}
