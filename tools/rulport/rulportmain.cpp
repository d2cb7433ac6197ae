// Rulport: exports rule sets to rules export files, imports them, and lists their contents.
#include <utik21/processinit.h>
#include <utik21/usermessage.h>

#include "rulportrun.h"
#include "toolcommon.h"

// Process entry point of the command-line tool, which holds its usage text and a short start-up
// sequence. Help and version requests are answered first; otherwise the runtime is initialised,
// the message catalogues are registered, and the command line, the environment and a connector go
// to RunRulport. Each stage can end the process with its own exit status, so the order of the
// stages decides which failure a caller sees. POSIX leaves it to the program to declare environ,
// hence the declaration here.
extern char** environ;

namespace {

// The adjacent literals are joined into one string, so each output line needs its own \n; without
// it two lines run together. The text is also what scripts rely on for defaults, limits and exit
// statuses, and nothing here ties it to the code that applies them, so a change there has to be
// repeated here by hand. New statuses should stay within 0 to 255: a POSIX shell sees only the low
// 8 bits, so 256 would arrive as 0, which is listed as success.
const char kHelp[] =
    "Usage: Rulport [options]          options on the command line\n"
    "       Rulport -C [file]          options from a command file (default \"Rulport.cmd\")\n"
    "       Rulport --help | --version\n"
    "\n"
    "Exports rule sets to a rules export file, imports such a file, or lists its contents.\n"
    "\n"
    "Runs (the mode is chosen by the last -i or -e; without either, -t or -u lists):\n"
    "  export      -e [file]: everything, or the items selected with -a, -m, -r and -S\n"
    "  import      -i [file]: the file into the database\n"
    "  inventory   -t [file]: an inventory of the file in the inventory file\n"
    "  GUI list    -u [file]: a list of the file for a graphical front end in the inventory file\n"
    "\n"
    "Options (letters may be stacked, as in -og; \",\" between letters is ignored; a value follows\n"
    "its letter directly or as the next argument; toggles flip each time they are given):\n"
    "  -i [file]   import mode; export/import file (default \"Rulport.exp\")\n"
    "  -e [file]   export mode; export/import file (default \"Rulport.exp\")\n"
    "  -c file     configuration file, also the directory locator of the transport\n"
    "  -s name     configuration entry (default \"zrrmie\")\n"
    "  -f file     error-record file (default \"Rulport.err\"; an empty value: the export/import\n"
    "              file name followed by \".err\")\n"
    "  -a name     starts a new selection item with this application group\n"
    "  -m name     message type of the current item\n"
    "  -r name     rule of the current item\n"
    "  -S name     subscription of the current item (the rule is not copied to a new item)\n"
    "  -o          toggles overwrite (export: replace the export file; import: replace conflicting\n"
    "              items)\n"
    "  -O          toggles remove-write (import: remove conflicting items, then write them)\n"
    "  -g          toggles skip duplicates (import)\n"
    "  -n          toggles interactive (import)\n"
    "  -I [file]   toggles report conflicts (import); the conflict file (default \"RulportC.log\")\n"
    "  -h [file]   toggles write trace; the trace file (default \"RulportT.log\"); no progress is\n"
    "              shown while it is on\n"
    "  -t [file]   toggles inventory; after -i the value is the inventory file (default\n"
    "              \"RulportI.log\"), else the export/import file\n"
    "  -u [file]   toggles GUI list; the value as for -t\n"
    "  -Q file     toggles adding a header file to the export header; the header file\n"
    "  -q [text]   header text of the export (line ends become \":\")\n"
    "  -U [n]      update statistics (default 0)\n"
    "  -T [n]      transaction interval of the import (default 1); 0 stores all or nothing: the\n"
    "              first failed item ends the import with nothing stored\n"
    "  -P [n]      ignore permissions (default 0)\n"
    "  -w [n]      line width of the export file (default 80, at least 2)\n"
    "  -v [n]      verbosity 0 to 3 (default 3)\n"
    "  -V          shows the banner and stops (exit status 48)\n"
    "  -C [file]   the command file, as the first option: its lines, up to the first empty one, hold\n"
    "              the options (words separated by blanks; a word in quotes may hold blanks; at\n"
    "              most 1,024 characters a line); further arguments are ignored\n"
    "Names are at most 120 characters; the export/import, conflict, trace, header and inventory\n"
    "file names at most 119. Longer ones are refused, never cut.\n"
    "\n"
    "Selection: -a comes before -m, and -m before -r and -S. A repeated -m, -r or -S starts a new\n"
    "item with the same group (and message type): -a G -m T1 -m T2 exports G/T1 and G/T2.\n"
    "\n"
    "Conflicts: an import without -o, -O, -g or -I asks at the console for each conflicting item. A\n"
    "closed standard input answers \"skip\", and a skipped item makes the run exit 60, so scripts\n"
    "should pass -o, -O, -g or -I.\n"
    "\n"
    "Protected files: an import file whose first 1,024 characters are all letters \"A\" to \"P\" is\n"
    "protected; it is decrypted in memory with the key of the file QORV_EXPORT_KEY_FILE names (else\n"
    "$QORV_ROOT/config/export.key). No plain copy is written. The error-record, conflict and trace\n"
    "files of a protected import are plain text and hold parts of its content: keep them where the\n"
    "protected file is kept.\n"
    "\n"
    "Files: \"Rulport.exp\" (export/import), \"Rulport.err\" (error records), \"Rulport.cmd\" (command\n"
    "file), \"Rulport.log\" (the tool's log, new on every run), \"RulportT.log\" (trace),\n"
    "\"RulportC.log\" (conflicts), \"RulportI.log\" (inventory and GUI list). No output may be\n"
    "another output or an input of the run (exit status 29).\n"
    "\n"
    "Database: the configuration entry \"zrrmie\" (or -s) of the configuration file given with -c (a\n"
    "file, or a folder holding sessions.conf); without -c QORV_SESSION_CONFIG, else\n"
    "$QORV_ROOT/config/sessions.conf, else ./sessions.conf, else the embedded default database.\n"
    "\n"
    "Exit status:\n"
    "  0    the run finished with no failure message\n"
    "  1    the rules store could not be made; also every inventory and GUI-list run\n"
    "  3, 4 a selection letter before its group (3) or its message type (4)\n"
    "  5    no session\n"
    "  6    no export/import file, or no run chosen\n"
    "  7    an input file cannot be opened\n"
    "  8-12, 14, 27, 45-47  the last export or import failure message of a run that went to its end\n"
    "  13   a value that no letter takes\n"
    "  29   an output file cannot be opened, or is another output or an input of the run\n"
    "  30   a file cannot be removed\n"
    "  31   the export file exists and -o is off\n"
    "  33   a file cannot be closed\n"
    "  36   a protected file cannot be decrypted\n"
    "  48   the options could not be read, or the usage or -V was shown\n"
    "  56   a value is missing, or an integer is not one\n"
    "  60   an import item failed or was skipped\n"
    "  73   the message log file cannot be opened\n"
    "  78   the encoding or locale setting is unusable\n"
    "\n"
    "Environment:\n"
    "  QORV_SESSION_CONFIG   the sessions.conf file (when -c is not given)\n"
    "  QORV_EXPORT_KEY_FILE  the key of protected files\n"
    "  QORV_ROOT             the installation: catalogues, config/, data/\n"
    "  QORV_LOG_DIR          the directory of the process message log QORVMessageLog.nml\n";

}  // namespace

// Leaves by one of three returns: a standard option was handled, initialisation failed, or the run
// ended. They are plain returns rather than calls to exit, so the destructors of the locals built
// so far still run.
int main(int argc, char** argv) {
    int status = 0;
    // Comes before any runtime set-up, so asking for help works even where initialisation would
    // fail, for example when the message log cannot be opened. A true result means the request is
    // finished and status holds the exit status; false lets the normal run go on.
    if (qorv::tools::HandleStandardOptions(argc, argv, "Rulport", kHelp, status)) return status;

    // Has to be a named local: an unnamed temporary would be destroyed at the end of this
    // statement, while this object lasts until main returns.
    QORV::UTIK::EnteredMain entered(argc, argv);
    // The result only tells success from failure. On failure neither the catalogues nor the
    // connector are touched.
    if (!QORV::UTIK::StandardQORVInit(qorv::tools::BuildBanner(), "QORVMessageLog.nml")) {
        // The specific reason is carried by this global, so a caller can tell apart failures that
        // the false result does not.
        return QORV::UTIK::g_exitCode;
    }
    // Both catalogues are registered after initialisation has succeeded and before the run starts,
    // so they are in place for messages raised during the run.
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("RulportUserMessages.ctg");

    // Declared after entered and therefore destroyed before it, and it outlives the whole of
    // RunRulport, which works with it.
    qorv::tools::rulport::RulportConnector connector;
    // The arguments are handed on whole, with the program name still at index 0, so the first
    // option is at index 1. The result is computed before the locals are destroyed, so their
    // clean-up does not alter the exit status.
    return qorv::tools::rulport::RunRulport(argc, argv, environ, connector);
}
