// The imports' console: the standard streams, replaceable by tests, and the quit handler.
#include "xrrules/zrrmconsole.h"

#include <cstdlib>
#include <iostream>
#include <istream>
#include <ostream>

#include "xrrules/zrrmessages.h"

namespace {

// The rules manager runs on one thread; the dialogues are its only users of the console.
std::istream* g_consoleIn = nullptr;
// A null pointer stands for the standard stream. The streams are borrowed, so a replacement must
// outlive its use here.
std::ostream* g_consoleOut = nullptr;

void exitProcess() {
    std::exit(0);
}

ZRRMQuitHandler g_quit = exitProcess;

}  // namespace

std::istream& ZRRMConsoleIn() {
    return g_consoleIn != nullptr ? *g_consoleIn : std::cin;
}

std::ostream& ZRRMConsoleOut() {
    return g_consoleOut != nullptr ? *g_consoleOut : std::cout;
}

void ZRRMSetConsole(std::istream* in, std::ostream* out) {
    g_consoleIn = in;
    g_consoleOut = out;
}

// Null restores the handler that ends the process with status 0. The returned handler lets a
// caller put the old one back.
ZRRMQuitHandler ZRRMSetQuitHandler(ZRRMQuitHandler handler) {
    const ZRRMQuitHandler previous = g_quit;
    g_quit = handler != nullptr ? handler : exitProcess;
    return previous;
}

// A replacement handler may return, and then so does this call.
void ZRRMQuit() {
    g_quit();
}

// Returns false when nothing more can be read; a last line without a newline still counts. One
// trailing carriage return is dropped, so "yes\r" gives "yes".
bool ZRRMReadLine(std::string* line) {
    line->clear();
    std::istream& in = ZRRMConsoleIn();
    if (!std::getline(in, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

QORV::UTIK::UserMessage& AddStringParameter(QORV::UTIK::UserMessage& message, const char* text) {
    return message.AddParameter(QORV::UTIK::UserMessageParameterForString(text));
}

QORV::UTIK::UserMessage& AddInt32Parameter(QORV::UTIK::UserMessage& message, int32_t value) {
    return message.AddParameter(QORV::UTIK::UserMessageParameterForInt32(value));
}

QORV::UTIK::UserMessage ZRRMText(uint16_t index) {
    return QORV::UTIK::UserMessage(g_rmgrMessageSet, 0, 0, index);
}

// A stream already in error or at its end gets nothing.
void ZRRMWriteText(std::ostream& out, const QORV::UTIK::UserMessage& message) {
    if (out.good()) message.Write(out);
}

void ZRRMWriteText(std::ostream& out, uint16_t index) {
    ZRRMWriteText(out, ZRRMText(index));
}
