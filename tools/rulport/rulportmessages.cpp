/*
 * Builds a message from its index and parameters and writes it to a stream, and for a logged fatal
 * message to the log object too. Each printing path goes through Make, so the text is put together
 * in one place. The fatal functions finish their output first and then throw Exit, which carries
 * the exit code up to the catch while destructors run on the way.
 */
#include "rulportmessages.h"

#include <iostream>

#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include "rulportoptions.h"

namespace qorv::tools::rulport {
namespace {

const QORV::UTIK::UserMessageSet kSet("Rulport Message Set");
QORV::UTIK::ZRLogObject g_log("Rulport", 2044);
constexpr uint32_t kLogFlag = 64;

QORV::UTIK::UserMessage Make(int index, std::initializer_list<Parameter> parameters) {
    QORV::UTIK::UserMessage message(kSet, 0, 0, static_cast<QORV::UTIK::UserMessageIndex>(index));
    for (const Parameter& p : parameters) {
        if (const std::string* text = std::get_if<std::string>(&p)) {
            message.AddParameter(QORV::UTIK::UserMessageParameterForString(*text));
        } else {
            message.AddParameter(QORV::UTIK::UserMessageParameterForInt32(std::get<int32_t>(p)));
        }
    }
    return message;
}

}  // namespace

int SayOn(std::ostream& out, int index, std::initializer_list<Parameter> parameters) {
    // Standard output first, so that the progress characters come before the message.
    std::cout << std::flush;
    Make(index, parameters).Write(out);
    out << "\n" << std::flush;
    return index;
}

int Say(int index, std::initializer_list<Parameter> parameters) { return SayOn(std::cerr, index, parameters); }

void FatalLogged(const char* source, int line, int index, std::initializer_list<Parameter> parameters) {
    // Five arguments select the other overload, so this does not call itself.
    FatalLogged(source, line, index, parameters, index);
}

void FatalLogged(const char* source, int line, int index, std::initializer_list<Parameter> parameters, int exitCode) {
    // Built once, so that standard error and the log get the same message.
    const QORV::UTIK::UserMessage message = Make(index, parameters);
    std::cout << std::flush;
    message.Write(std::cerr);
    std::cerr << "\n" << std::flush;
    QORV::UTIK::LogMessageFunction(g_log, kLogFlag, line, source, message);
    throw Exit{exitCode};
}

void Fatal(int index, std::initializer_list<Parameter> parameters) {
    Say(index, parameters);
    throw Exit{index};
}

}  // namespace qorv::tools::rulport
