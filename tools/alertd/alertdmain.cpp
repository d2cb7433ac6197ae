// Alertd: the alert daemon's program start.
#include <signal.h>

#include <atomic>
#include <memory>

#include <pvx26tools/zrappl.h>

#include "alertdaemon.h"
#include "toolcommon.h"

namespace {

// ProgramStart gets this text in main. The figures 2048, 30 seconds and 10000 repeat
// kMessageLimit, kCommandSeconds and the initial m_logSize of ZRAlertDaemon by hand, so a change
// there has to be made here too. The test of --help looks for fragments of this text.
const char kHelp[] =
    "Usage: Alertd -logFile path [-logSize count] [-error \"program [options]\"] [-ipcDebug]\n"
    "       Alertd -help | --help | --version\n"
    "\n"
    "Receives status messages over TCP, writes each one to a rotating log file, and runs an\n"
    "operator's command for every critical message. It runs in the foreground until stopped.\n"
    "\n"
    "Options:\n"
    "  -logFile path   required: base path of the log files. Messages go to path1; at start and\n"
    "                  after every count messages, path1 is renamed to path2 (replacing it) and a\n"
    "                  new, empty path1 is started. An empty or blank path is refused.\n"
    "  -logSize count  messages per log file, a positive number (default 10000).\n"
    "  -error command  program and options run for each critical message and when the log file\n"
    "                  cannot be opened or written. The value is split into words at blanks; a double-quoted\n"
    "                  part stays in its word. The program gets those words, then the message text\n"
    "                  as one more argument: cut at its first line feed or single quote and\n"
    "                  followed by one blank; no shell is involved. A word holding \"/\" is run as\n"
    "                  it stands, else it is searched on PATH. One command runs at a time; one that\n"
    "                  runs longer than 30 seconds is stopped (SIGTERM, then SIGKILL).\n"
    "  -ipcDebug       print a line on standard output for every further chunk of a message.\n"
    "  -help           print the usage lines on standard error and exit 255.\n"
    "  --help          print this text.  --version  print the version and build banner.\n"
    "\n"
    "Wire format: every message is a 4-byte length word in the host's byte order, counting\n"
    "itself, then the text; at most 2048 bytes in all. A text beginning with \"CRIT|\" is critical.\n"
    "A bad length word, or a connection that ends inside a message or does not deliver the whole\n"
    "message within 10 seconds (ZRALERT_DEADLINE) of its first byte, is logged as\n"
    "\"ERROR ZRAlertDaemon: received a non Alert Message\" and the connection is closed. When every\n"
    "connection the descriptor limit allows is taken, a new client takes the place of the one idle\n"
    "longest between messages, logged as \"ERROR ZRAlertDaemon: closed the longest idle connection\n"
    "to accept a new one\". A log line is the text as received, so a line feed in a text makes more\n"
    "than one line: a log line is not a record boundary. A failed write to the log file is said once\n"
    "(until a write succeeds again) on standard error and to the -error command.\n"
    "\n"
    "Network: the service ZRAlert is bound on 127.0.0.1 only; its port is ZRALERT_PORT when set,\n"
    "else the \"ZRAlert\" entry of the services database, else 47221. Any local user can send.\n"
    "The port is bound before the log files are touched, so a start that fails there (another\n"
    "daemon holds the port) changes no file; the message names the port and the system's reason.\n"
    "\n"
    "Signals: SIGTERM and SIGINT stop the daemon cleanly.\n"
    "\n"
    "Exit status:\n"
    "  255  start-up failed (bad options, log file, port, deadline)\n"
    "  0    stopped by SIGTERM or SIGINT, or --help/--version\n"
    "  73   the message log file cannot be opened (standard initialisation)\n"
    "  78   the encoding or locale setting is unusable (standard initialisation)\n"
    "\n"
    "Environment:\n"
    "  ZRALERT_PORT      the TCP port, 1 to 65535\n"
    "  ZRALERT_DEADLINE  seconds a message may take from its first byte to its last, 1 to 3600\n"
    "                    (default 10)\n"
    "  QORV_LOG_DIR      the directory of the process message log QORVMessageLog.nml\n";

// Shared between main and the signal handler. It is null except while run() is under way, so a
// handler that runs outside that time finds nothing to stop.
std::atomic<ZRServerTCP*> g_server{nullptr};

// The pointer is loaded once, so the test and the call use the same value even if main clears
// g_server in between.
extern "C" void OnStopSignal(int) {
    if (ZRServerTCP* server = g_server.load()) server->stop();
}

// The stop signals are blocked except while the server waits, so a stop is always met inside a wait
// (also by runtimes that hold a signal back until the next blocking call). Returns the mask to wait under.
sigset_t InstallSignals() {
    // With SIGPIPE ignored, a write to a pipe or connection whose reader is gone fails with EPIPE
    // instead of ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    // A log file at the file size limit must fail its write, which is reported, not end the daemon.
    sigaction(SIGXFSZ, &ignore, nullptr);
    // The braces leave sa_flags at 0. Without SA_RESTART, a blocking call that the signal
    // interrupts returns EINTR, so the caller gets a chance to see the stop.
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigset_t waitMask;
    // From here a SIGTERM or SIGINT stays pending. The mask in force before the call is saved as
    // the base of the wait mask.
    pthread_sigmask(SIG_BLOCK, &stops, &waitMask);
    // The process may have inherited a mask that already blocks these two signals. Without the
    // removal a stop would then not get through during the wait either.
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    return waitMask;
}

}  // namespace

int main(int argc, char** argv) {
    const qorv::tools::ProgramStart start(argc, argv, "Alertd", kHelp);
    // Covers --help and --version as well as a failed standard initialisation; the exit status is
    // 0, 73 or 78 accordingly.
    if (!start.started()) return start.exitStatus();
    // Done before init, so a stop that arrives while the port and log are being set up stays
    // pending until the server's first wait.
    const sigset_t waitMask = InstallSignals();
    cmdLine.set(argc, argv);

    auto daemon = std::make_unique<ZRAlertDaemon>();
    daemon->argsRequired(1);
    // init returns 0 on failure. server() is null until it succeeds, so the lines below depend on
    // this return.
    if (!daemon->init()) return 255;
    // Has to come before run: both stop signals are blocked in this thread, and only this mask
    // lets them in.
    daemon->server()->setWaitSignalMask(waitMask);
    // Set before run, so a stop left pending since start-up finds the server when the first wait
    // delivers it.
    g_server = daemon->server();
    daemon->run();
    // Cleared before the daemon is destroyed at the end of main, so the handler is left with no
    // pointer into it.
    g_server = nullptr;
    return 0;
}
