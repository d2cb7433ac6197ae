// Grantool: lists the rules, subscriptions and format components a user owns, and gives all of a
// user's components of one kind to another user.
#include <setra16/zrconfig.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include <iostream>

#include "grantoolrun.h"
#include "toolcommon.h"

// POSIX leaves the declaration of this variable to the program; main hands it to the
// configuration.
extern char** environ;

namespace {

// Several facts in this text are repeated from the code in grantoolrun.cpp and must change with
// it: the kinds 1 to 17 follow kFormatKinds, 99 is kAllKinds, 120 is kNameLimit, and statuses 1
// and 4 are returned by RunGrantool. The letter case matters too: R and F are accepted in either
// case, but only a capital Q ends the program, so "q" at a submenu returns to the main menu.
const char kHelp[] =
    "Usage: Grantool\n"
    "       Grantool --help | --version\n"
    "\n"
    "Lists the rules, subscriptions and format components that a user owns, and gives all of a\n"
    "user's components of one kind to another user. Interactive: the prompts and results go to\n"
    "standard error, the answers come from standard input, one word each (a menu choice, a number\n"
    "or a user name), on one line or on several. The program takes no options; any argument other\n"
    "than a sole --help or --version is ignored.\n"
    "\n"
    "Main menu:\n"
    "  R    rules and subscriptions\n"
    "  F    format components\n"
    "  anything else ends the program (so does the end of the input)\n"
    "\n"
    "Rules menu (a number): 1 rules, 2 subscriptions, 99 both; any other number returns to the\n"
    "main menu, a word beginning with Q ends the program.\n"
    "Formats menu (a number), the kinds of format component:\n"
    "  1  Fields                 7  Formats             13  Lengths\n"
    "  2  Literals               8  Format Collections  14  Substrings\n"
    "  3  User Defined Types     9  Format Maps         15  User Exits\n"
    "  4  Input Controls        10  Substitutes         16  Math Expressions\n"
    "  5  Output Controls       11  Prefixes and        17  Trims\n"
    "  6  Output Operation           Postfixes\n"
    "     Collections           12  Defaults\n"
    "  99 all kinds; any other number returns to the main menu, a word beginning with Q ends\n"
    "  the program.\n"
    "Then the operation: 1 list what a user owns, 2 change the owner (the current owner, then\n"
    "the new one), Q end the program; anything else returns to the main menu.\n"
    "\n"
    "A change gives every component of the kind that the current owner owns to the new owner,\n"
    "who gets all of the current owner's rights on it; the current owner keeps \"Read\" on rules\n"
    "and subscriptions and keeps no right on format components. Each kind changes in a\n"
    "transaction of its own, committed or rolled back at once. A change waits for an import or\n"
    "another owner change running on the database; a wait that lasts beyond a second is said once\n"
    "(\"waiting for another import or owner change on this database to finish\"). User names hold at\n"
    "most 120 characters; a longer answer is refused and nothing is done.\n"
    "\n"
    "Access: ownership is enforced by the libraries and is advisory. Whoever can open the\n"
    "configuration entry \"rules\" can move every user's ownership; on PostgreSQL the database\n"
    "role's rights are the real boundary.\n"
    "\n"
    "Database: the configuration entry \"rules\" of sessions.conf (QORV_SESSION_CONFIG, else\n"
    "$QORV_ROOT/config/sessions.conf, else ./sessions.conf; with none of them the embedded default\n"
    "database).\n"
    "\n"
    "Exit status:\n"
    "  0    the program ended (an answer that ends it, or the end of the input at a prompt) and\n"
    "       every operation asked for was done; an owner change that found nothing of its kind\n"
    "       to move counts as done\n"
    "  1    an operation was not done: a listing or an owner change failed (its error was said),\n"
    "       a user name was refused, or the database refused a statement (its reason was said;\n"
    "       an owner change it refused changed nothing, and the kinds after it were not tried)\n"
    "  4    the rules manager cannot be opened on the database session\n"
    "  69   the database cannot be reached (a wrong password, say), has no schema, or the\n"
    "       connection was lost (the reason is on standard error)\n"
    "  78   the configuration is unusable (sessions.conf; or the encoding or locale setting)\n"
    "  73   the message log file cannot be opened\n"
    "\n"
    "Environment:\n"
    "  QORV_SESSION_CONFIG  the sessions.conf file\n"
    "  QORV_ROOT            the installation: catalogues, config/sessions.conf, data/\n"
    "  QORV_LOG_DIR         the directory of the process message log QORVMessageLog.nml\n"
    "  SYSTEM_ENCODING_OVERRIDE  the default encoding (ISO-8859-1 without it)\n";

// Built before main begins and destroyed after it returns, so it exists throughout the run.
QORV::UTIK::LogObject g_log("Grantool", 2044);

}  // namespace

int main(int argc, char** argv) {
    // Declared first, so it is destroyed last, after the connector and the configuration.
    const qorv::tools::ProgramStart start(argc, argv, "Grantool", kHelp);
    // Leaving here means that no configuration is initialised and no database connection is tried.
    if (!start.started()) return start.exitStatus();
    QORV::CONFIG::ZRConfig config;
    config.init(argc, argv, environ, "", "");
    config.registerInstance();
    // This has to come before RunGrantool: the connection failure text and the main menu are shown
    // before rulesMenu adds the same catalogue, and the formats menu does not add it at all.
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRGrantoolUserMessages.ctg");

    // Answers are read in blocks; every prompt is flushed to standard error before a read.
    std::ios::sync_with_stdio(false);
    // Must outlive the call below, because the handle in RunGrantool keeps a reference to it and
    // closes the rules manager through it on the way out.
    qorv::tools::RulesManagerConnector connector;
    // The result becomes the exit status: 0, 1, 4, or the code carried by a failed or broken
    // connection. Input "R 1 2 ann bob Q" on one line opens the rules menu, picks rules, asks for
    // an owner change from ann to bob, and then ends at the rules menu, which is shown again after
    // each operation.
    return qorv::tools::RunGrantool(connector, std::cin, std::cerr);
}
