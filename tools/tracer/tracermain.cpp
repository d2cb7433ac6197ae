// Tracer: shows how one rule judges one message.
#include <memory>
#include <string>

#include <pvx26tools/zrappl.h>
#include <setra16/zrconfig.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include "ruletraceappl.h"
#include "toolcommon.h"

// POSIX leaves the declaration of environ to the program. It stands outside the unnamed namespace
// because a declaration inside would name a different variable with internal linkage, not the C
// library's.
extern char** environ;

namespace {

// One string literal joined from adjacent pieces, so each printed line needs its own \n; without
// it two lines run together. The limits, defaults and exit statuses are plain text here and main
// derives nothing from them, so a change to the behaviour has to be carried into this text by
// hand.
const char kHelp[] =
    "Usage: Tracer -i file -a group -m type -r rule [-s entry] [-o file] [-E encoding] [-L locale] [-v]\n"
    "       Tracer                   no arguments: prompts for each value\n"
    "       Tracer --help | --version\n"
    "\n"
    "Shows how one rule judges one message. The message is parsed by the rules engine with the input\n"
    "format named like its message type. For every argument of the rule the trace shows the field it\n"
    "tests, that field's value in the message, the operator, and the value or second field it is\n"
    "compared with. The verdict is the engine's own evaluation of the message: the rule hit, did not\n"
    "hit, or was not evaluated (an inactive rule). For a hit it lists the rule's active subscriptions\n"
    "with their actions and options: where the message goes. A failed fetch of a field ends the\n"
    "argument listing; the verdict still follows when the first argument was shown.\n"
    "\n"
    "Options:\n"
    "  -i file      required: the file holding the message, read whole (at most 255 characters;\n"
    "               a file of more than 64 MiB is refused)\n"
    "  -a group     required: the application group (at most 120 characters)\n"
    "  -m type      required: the message type, which also names the input format (at most 120)\n"
    "  -r rule      required: the rule (at most 120 characters)\n"
    "  -s entry     the configuration entry of sessions.conf (at most 32 characters; default \"rules\")\n"
    "  -o file      append the trace to this file (at most 255 characters; default standard output)\n"
    "  -E encoding  the message's encoding (at most 39 characters; default the system's)\n"
    "  -L locale    the message's locale (at most 39 characters; default the system's)\n"
    "  -v           progress messages on standard error, the message's bytes among them\n"
    "  -?           print the usage and stop; the required options are checked first, so -? alone\n"
    "               is refused as a command line without -i (status 1)\n"
    "A value longer than its limit is refused, never cut. The -o file may not be the database of the\n"
    "run's entry (with its -journal, -wal and -shm files), the sessions.conf in use, the password file\n"
    "libpq reads (the entry's passfile, else PGPASSFILE, else ~/.pgpass) or the key file of protected\n"
    "files, whatever name leads to it: the tool then traces nothing and says so.\n"
    "\n"
    "Without arguments the tool asks nine questions in turn, one answer a line: 1 message file,\n"
    "2 application group, 3 message type, 4 rule, 5 configuration entry (empty: \"rules\"), 6 output\n"
    "file (empty: standard output), 7 verbose (Y or y: yes), 8 encoding and 9 locale (empty: the\n"
    "default). An empty file, group, type or rule, or the end of input, ends it; otherwise it traces\n"
    "and asks again. An interactive run keeps the session of its first answers and the formats it\n"
    "loaded: each trace reads the rule, its arguments and the rule base it evaluates as they stand\n"
    "then, so a rule changed meanwhile is listed and evaluated as changed. A format changed meanwhile\n"
    "is still parsed as loaded: start the tool again after that.\n"
    "\n"
    "The trace writes nothing to the database: each trace runs in one read transaction, so its listing\n"
    "and its verdict come from the same commit, also while an import runs beside it.\n"
    "\n"
    "Database: the configuration entry of -s (\"rules\" by default) in sessions.conf\n"
    "(QORV_SESSION_CONFIG, else $QORV_ROOT/config/sessions.conf, else ./sessions.conf).\n"
    "\n"
    "Output: the trace on standard output (or the -o file); failures and progress on standard error.\n"
    "The message file holds the message's bytes alone: a line end at its end is a byte of the message.\n"
    "A run that fails still writes what it gathered; the -o file then ends with the line\n"
    "\"TRACE FAILED:  \" and the reason, so it never reads like a whole trace.\n"
    "\n"
    "Exit status:\n"
    "  0    every trace asked for was made and written: its result line says HIT, NO HIT or NOT\n"
    "       EVALUATED; also -? after the required options, and a prompting ended before any trace\n"
    "  1    a trace could not be made or written (the reason is on standard error), or an option\n"
    "       or answer was refused; in a prompting run, any one trace that failed\n"
    "  69   the database cannot be reached or has no schema\n"
    "  78   the configuration is unusable (sessions.conf; or the encoding or locale setting)\n"
    "  73   the message log file cannot be opened\n"
    "\n"
    "Environment:\n"
    "  QORV_SESSION_CONFIG  the sessions.conf file\n"
    "  QORV_ROOT            the installation: catalogues, config/sessions.conf\n"
    "  QORV_LOG_DIR         the directory of the process message log QORVMessageLog.nml\n"
    "  SYSTEM_ENCODING_OVERRIDE  the default encoding (ISO-8859-1 without it)\n";

// Constructed during static initialisation, before main has set up its configuration, and
// destroyed after main's locals are gone.
QORV::UTIK::LogObject g_log("Tracer", 2044);

}  // namespace

// Builds its objects in order of dependence: start, configuration, connector, application. Later
// ones are destroyed first, so keep the declaration order when adding another.
int main(int argc, char** argv) {
    const qorv::tools::ProgramStart start(argc, argv, "Tracer", kHelp);
    // Leaves before any configuration, connector or application exists, with the status that start
    // settled on.
    if (!start.started()) return start.exitStatus();
    QORV::CONFIG::ZRConfig config;
    // Hands over the command line and the process environment. This comes before
    // registerInstance(), so the instance is already initialised when it is registered.
    config.init(argc, argv, environ, "", "");
    config.registerInstance();
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("TracerUserMessages.ctg");

    // Neither the application's constructor nor init() takes argc and argv, so the command line
    // has to be stored here before either of them runs.
    cmdLine.set(argc, argv);
    qorv::tools::Connector connector;
    // Held by pointer so that it can be destroyed at a chosen point below, ahead of the connector
    // it was given. TRACER_VERSION must expand to a string literal, since it is joined to the
    // title at compile time.
    auto appl = std::make_unique<qorv::tools::ZRRuleTraceAppl>(connector, "Tracer (VELDRA) " TRACER_VERSION);
    // A failed init() skips the tracing but has no return of its own: control falls through to
    // exitStatus(), which must then report the failure.
    if (appl->init()) {
        if (appl->interactive()) {
            // The first trace runs before the first prompt(), so its values must be in place once
            // init() has returned. Two traces, for example, go run, prompt (true), run, prompt
            // (false).
            do {
                appl->run();
            } while (appl->prompt());
        } else {
            // Nothing is returned here; the outcome of the run is picked up through exitStatus(),
            // as in the prompting case.
            appl->run();
        }
    }
    // Must be read before the reset, which leaves appl null. After several prompted traces this
    // single value stands for all of them, so the application has to remember an earlier failure.
    const int status = appl->exitStatus();
    // Destroys the application while connector, config and start are all still alive. The status
    // is already copied, so nothing done during this teardown changes what main returns.
    appl.reset();
    return status;
}
