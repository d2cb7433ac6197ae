// Fmtport: the format export/import program's start.
#include <setra16/zrconfig.h>

#include "toolcommon.h"
#include "zrfmgrie.h"

// Defined in another source file and merely declared here. main registers it as the configuration
// instance before it opens the log or starts the run, so it has to keep exactly this name and type
// to link.
extern QORV::CONFIG::ZRConfig g_fmtportConfig;

namespace {

// Adjacent literals join into one string, so each output line needs its own \n; without it two
// lines of the help run together. The text also states limits, defaults and exit statuses that are
// decided elsewhere in the program, and nothing here ties them together: whoever changes one of
// those values has to change it here too. Of the statuses listed, main itself returns 0 and 1 and
// otherwise passes on what the program start reports.
const char kHelp[] =
    "Usage: Fmtport -e|-i|-I|-t|-u [file] [options]\n"
    "       Fmtport -C [command-file]\n"
    "       Fmtport -export -all|-name NAME... [-file FILE] [-session ENTRY]\n"
    "       Fmtport -import [-file FILE] [-session ENTRY]\n"
    "       Fmtport --help | --version\n"
    "\n"
    "Carries format definitions, with their permissions, from one database to another through a\n"
    "text file, and lists, checks or summarises such files.\n"
    "\n"
    "Modes (the first argument):\n"
    "  -e [file]   export: every component, or with -m/-k the components named\n"
    "  -i [file]   import the file into the database\n"
    "  -I [file]   check the file's components against the database\n"
    "  -t [file]   list the file's records\n"
    "  -u [file]   summarise the file\n"
    "  -C [file]   read the arguments (a mode and its options, without the program name) from a\n"
    "              command file, default \"Fmtport.cmd\"; quotes ' or \" keep blanks in a value\n"
    "The file defaults to \"Fmtport.exp\" (at most 256 characters). \"-\" is an ordinary file name.\n"
    "\n"
    "Options:\n"
    "  -s ENTRY    the session entry of sessions.conf (default \"fmtport\"; at most 120 characters)\n"
    "  -c LOCATOR  the configuration: a sessions.conf file or a directory holding one\n"
    "  -T          import: one transaction around the whole import\n"
    "  -p          import: literals of old files without a data type get data type 1\n"
    "  -o          import: overwrite a component that differs from the database's\n"
    "  -g          import: ignore it, keeping the database's\n"
    "  -n          import: ask on the console at every conflict (the default)\n"
    "  -4          import: fail the component\n"
    "  -w WIDTH    export: line width, 2 to 65535 (default 80)\n"
    "  -q TEXT     export: a header line of text\n"
    "  -Q FILE     export: header lines from a file\n"
    "  -m NAME...  export: these formats\n"
    "  -k TYPE NAME NUMBER  export: one component of a record type (1, 2, 5 to 18, 20, 22);\n"
    "              NUMBER is the map version for type 18, else 0\n"
    "Only one of -o, -g and -4 may be given. An import without -o, -g or -4 asks on the console\n"
    "at every conflict.\n"
    "\n"
    "Legacy form: -export -all, or -export -name NAME..., or -import; then -file FILE and\n"
    "-session ENTRY, in this order.\n"
    "\n"
    "Files, all in the working directory:\n"
    "  Fmtport.exp  the default export or import file\n"
    "  Fmtport.log  the result log, removed when it holds nothing\n"
    "  Fmtport.err  the records that failed; a run refuses to start while it exists\n"
    "  Fmtport.cmd  the default command file\n"
    "Protected export files are deciphered with the key in QORV_EXPORT_KEY_FILE, else\n"
    "$QORV_ROOT/config/export.key. The log and the listings of a run over a protected file are\n"
    "written in plain text.\n"
    "\n"
    "The database: -s names an entry of sessions.conf (QORV_SESSION_CONFIG, else\n"
    "$QORV_ROOT/config/sessions.conf, else ./sessions.conf, or the file -c names); the entry uses its\n"
    "own section, else [default]. A sessions.conf with neither is a configuration error (78). With no\n"
    "sessions.conf at all, the embedded SQLite database is used.\n"
    "\n"
    "No output of a run (the export file, Fmtport.log, Fmtport.err) may be its input, its database\n"
    "(with its -journal, -wal and -shm files), its sessions.conf, the password file libpq reads (the\n"
    "entry's passfile, else PGPASSFILE, else ~/.pgpass) or the key file of protected files, whatever\n"
    "name leads to it: the run then ends (exit status 1) before anything is written.\n"
    "\n"
    "An import waits for another import or owner change running on the same database; a wait that\n"
    "lasts beyond a second is said once on the console.\n"
    "\n"
    "A damaged record (a file cut inside its last line or after a continued line, a record without\n"
    "its closing \"!\", a broken escape, bytes that are no character of the file's encoding, a token\n"
    "missing or left over), a record of no known marker, version or type, or a write the database\n"
    "refuses (a read-only database, a full disk) stops an import, list, check or summary at that\n"
    "record; the run says from which line on the file was not read. What an import stored before it\n"
    "stays stored; with -T nothing of the file does.\n"
    "\n"
    "Exit status:\n"
    "  0   the run did what was asked (also --help and --version)\n"
    "  1   any failure: a refused command line, a record that failed, a run stopped at a damaged\n"
    "      record or at a refused write, the log file not opened\n"
    "  69  the database could not be reached, or it has no schema (scripts/initdb in a checkout, or\n"
    "      qorvinitdb of an installed tree, installs it)\n"
    "  73  the message log file could not be opened\n"
    "  78  a configuration error, or an unusable encoding or locale setting\n"
    "\n"
    "Environment:\n"
    "  QORV_ROOT                 the installation root (catalogues, configuration)\n"
    "  QORV_SESSION_CONFIG       the sessions.conf to use\n"
    "  QORV_EXPORT_KEY_FILE      the key of protected export files\n"
    "  SYSTEM_ENCODING_OVERRIDE  the default encoding (else ISO-8859-1)\n"
    "  QORV_LOG_DIR              the directory of the process message log QORVMessageLog.nml\n"
    "\n"
    "Example (on the starter definitions): Fmtport -e formats.exp -m ORDER_FIXED ORDER_OUT\n";

}  // namespace

// Runs in a fixed order: program start, configuration, log, then the run itself. Each of the first
// two steps has to be done before the next one begins, and a failure at the start or at the log
// ends the program before Run is called. The third parameter, the environment, is a common
// extension of the platform and not part of standard C++; it is handed on to Run unchanged.
int main(int argc, char** argv, char** envp) {
    // A named local and not a temporary, so it lives until main returns and is destroyed after Run
    // has finished. It receives the program's name and the help text together with the command
    // line.
    const qorv::tools::ProgramStart start(argc, argv, "Fmtport", kHelp);
    // When the start says not to go on, its status becomes the exit status as it is. At this point
    // neither the configuration is registered nor the log opened, so such a call leaves no log
    // file behind from here.
    if (!start.started()) return start.exitStatus();
    // Comes after the start has agreed to go on and before OpenLog and Run, so that both find the
    // configuration registered.
    g_fmtportConfig.registerInstance();
    // A log file that cannot be opened means the run did nothing: a failure.
    if (!g_fmgrIe.OpenLog(true)) return 1;
    // Run's answer and the exit status have opposite senses: Run gives 0 for failure, which
    // becomes status 1, and any other value becomes status 0. Returning Run's answer directly
    // would report each success as a failure. The argument count goes in by address, so Run may
    // change it; main does not read it afterwards.
    return g_fmgrIe.Run(&argc, argv, envp) == 0 ? 1 : 0;
}
